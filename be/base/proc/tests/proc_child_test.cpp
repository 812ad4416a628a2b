#include "base/proc/child.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/wait_for.hpp"

using base::proc::Child;
using base::proc::ChildCommand;
using base::proc::ReadLine;
using base::proc::Stream;
using namespace std::chrono_literals;

namespace {

Child start(std::string script) {
    auto child = Child::spawn(ChildCommand{{"sh", "-c", std::move(script)}});
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message());
    return std::move(*child);
}

// A deadline for what the child does at once, far beyond what a loaded machine takes.
auto soon() { return Child::Clock::now() + test_support::wait_guard; }

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace

TEST(ProcChild, LinesOfBothStreamsThenTheEnd) {
    Child child = start("echo one; echo warn >&2; printf 'two\\nlast'; exit 3");
    std::vector<std::pair<Stream, std::string>> lines;
    for (;;) {
        auto line = child.read_line(soon());
        ASSERT_TRUE(line.has_value());
        ASSERT_NE(line->kind, ReadLine::Kind::TimedOut);
        if (line->kind == ReadLine::Kind::Closed) break;
        lines.emplace_back(line->stream, line->text);
    }
    std::vector<std::string> out, err;
    for (auto& [stream, text] : lines) (stream == Stream::Out ? out : err).push_back(text);
    EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "last"}));
    EXPECT_EQ(err, (std::vector<std::string>{"warn"}));
    auto status = child.wait_until(soon());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->exit_code, 3);
    EXPECT_EQ(status->text(), "exit status 3");
}

TEST(ProcChild, LargeInputAndOutputCrossWithoutStalling) {
    // The child echoes while we still write: neither side may wait for the other.
    Child child = start("cat");
    std::string line(4 << 20, 'x');
    line += '\n';
    ASSERT_TRUE(child.write_all(line, soon()).has_value());
    auto echoed = child.read_line(soon());
    ASSERT_TRUE(echoed.has_value());
    ASSERT_EQ(echoed->kind, ReadLine::Kind::Line);
    EXPECT_EQ(echoed->text.size(), line.size() - 1);
    child.close_input();
    auto end = child.read_line(soon());
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, ReadLine::Kind::Closed);
}

TEST(ProcChild, SharedDescriptorIsTheChildsThree) {
    base::os::UniqueFd file(::memfd_create("shared", MFD_CLOEXEC));
    ASSERT_TRUE(file);
    ASSERT_EQ(::pwrite(file.get(), "from the parent", 15, 0), 15);
    base::os::UniqueFd high(::fcntl(file.get(), F_DUPFD_CLOEXEC, 100));
    ASSERT_TRUE(high);
    for (const int fd : {file.get(), high.get()}) {
        SCOPED_TRACE(fd);
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        ChildCommand command{{"sh", "-c", "cat <&3; printf ', from the child' >&3"}};
        command.shared_fd = fd;
        auto child = Child::spawn(command);
        ASSERT_TRUE(child.has_value());
        auto line = child->read_line(soon());
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->text, "from the parent");
        auto status = child->wait_until(soon());
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->exit_code, 0);
        char back[64] = {};
        EXPECT_EQ(::pread(fd, back, sizeof back, 0), 31);
        EXPECT_STREQ(back, "from the parent, from the child");
        ASSERT_EQ(::ftruncate(fd, 15), 0);
    }
    // The parent's descriptor keeps its close-on-exec flag.
    EXPECT_EQ(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(ProcChild, DeadlineKillAndReapTheWholeGroup) {
    Child child = start("sleep 30 & echo $!; wait");
    auto helper_line = child.read_line(soon());
    ASSERT_TRUE(helper_line.has_value());
    const pid_t helper = std::stoi(helper_line->text);
    EXPECT_TRUE(child.resident_bytes().value_or(0) > 0);

    const auto before = Child::Clock::now();
    auto waited = child.read_line(Child::Clock::now() + 100ms);
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(waited->kind, ReadLine::Kind::TimedOut);
    EXPECT_LT(Child::Clock::now() - before, 20s);  // well before the child's 30 s
    EXPECT_FALSE(child.try_wait().has_value());

    child.kill();
    auto status = child.wait_until(soon());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_EQ(status->text(), "killed by signal 9");
    EXPECT_FALSE(child.resident_bytes().has_value());
    EXPECT_TRUE(test_support::wait_for([&] { return !process_exists(helper); }));
}

TEST(ProcChild, DroppingTheHandleEndsTheChild) {
    pid_t pid = 0;
    {
        Child child = start("sleep 30");
        pid = child.pid();
        EXPECT_TRUE(process_exists(pid));
    }
    EXPECT_FALSE(process_exists(pid));
}

TEST(ProcChild, RefusalsAreErrors) {
    auto missing = Child::spawn(ChildCommand{{"no-such-program-here"}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "program not found: no-such-program-here");

    Child child = start("exec 0<&-; echo closed; sleep 30");
    auto closed = child.read_line(soon());
    ASSERT_TRUE(closed.has_value() && closed->text == "closed");
    auto written = child.write_all(std::string(1 << 20, 'y'), soon());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "child closed its input");

    Child chatty = start("head -c 5000 /dev/zero; sleep 30");
    chatty.set_max_line_bytes(1000);
    auto line = chatty.read_line(soon());
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().message(), "child line longer than 1000 bytes");
}
