// What a started program holds: its standard streams and the descriptor handed to it, never
// another descriptor of this process, even one opened without close-on-exec.

#include "base/proc/child.hpp"
#include "base/proc/proc.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/os/unique_fd.hpp"

namespace {

using base::os::UniqueFd;

// The shell lists its own descriptors through a child of its own (ls), so the listing shows the
// shell's descriptors, not those of ls.
const std::string kListOwnDescriptors = "ls /proc/$$/fd";

std::string lines_of(base::proc::Child& child) {
    std::string text;
    for (;;) {
        auto line = child.read_line(base::proc::Child::Clock::now() + std::chrono::seconds(30));
        if (!line || line->kind != base::proc::ReadLine::Kind::Line) return text;
        text += line->text + "\n";
    }
}

}  // namespace

TEST(ProcDescriptors, ChildrenHoldOnlyTheirStreamsAndTheHandedDescriptor) {
    // Descriptors a careless library might open: inheritable on purpose.
    UniqueFd file(::open("/dev/null", O_RDONLY));
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
    UniqueFd handed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file && socket && handed);

    auto once = base::proc::run({.argv = {"sh", "-c", kListOwnDescriptors}});
    ASSERT_TRUE(once.has_value()) << once.error().message();
    EXPECT_EQ(once->out, "0\n1\n2\n");
    auto fed = base::proc::run({.argv = {"sh", "-c", kListOwnDescriptors}, .input = "input\n"});
    ASSERT_TRUE(fed.has_value()) << fed.error().message();
    EXPECT_EQ(fed->out, "0\n1\n2\n");

    struct Case {
        int shared_fd;
        std::string descriptors;
    } cases[] = {{-1, "0\n1\n2\n"}, {handed.get(), "0\n1\n2\n3\n"}};
    for (const auto& c : cases) {
        base::proc::ChildCommand command{{"sh", "-c", kListOwnDescriptors}};
        command.shared_fd = c.shared_fd;
        auto child = base::proc::Child::spawn(command);
        ASSERT_TRUE(child.has_value()) << child.error().message();
        EXPECT_EQ(lines_of(*child), c.descriptors) << "shared " << c.shared_fd;
    }
}
