#include "base/proc/proc.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace std::chrono_literals;
using base::proc::Command;
using base::proc::run;

namespace {

Command sh(std::string script) { return Command{.argv = {"sh", "-c", std::move(script)}}; }

}  // namespace

TEST(Proc, ReportsExitStatusAndSignals) {
    struct Case {
        std::string script;
        int exit_code;
        int signal;
        std::string status;
    } cases[] = {
        {"exit 0", 0, 0, "exit status 0"},
        {"exit 3", 3, 0, "exit status 3"},
        {"echo out; echo err >&2; exit 1", 1, 0, "exit status 1"},
        {"kill -9 $$", -1, 9, "killed by signal 9"},
    };
    for (const auto& c : cases) {
        auto r = run(sh(c.script));
        ASSERT_TRUE(r) << r.error().display_chain();
        EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
        EXPECT_EQ(r->signal, c.signal) << c.script;
        EXPECT_EQ(r->status_text(), c.status);
        EXPECT_EQ(r->success(), c.exit_code == 0);
    }
    auto both = run(sh("echo out; echo err >&2"));
    EXPECT_EQ(both->out, "out\n");
    EXPECT_EQ(both->err, "err\n");
}

TEST(Proc, LargeOutputOnBothStreamsAndLargeInputDoNotStall) {
    // Far beyond a pipe's buffer on each stream at once.
    auto r = run(sh("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; head -c 1000000 /dev/zero"));
    ASSERT_TRUE(r) << r.error().display_chain();
    EXPECT_EQ(r->out.size(), 4000000u);
    EXPECT_EQ(r->err.size(), 2000000u);

    Command cat{.argv = {"cat"}, .input = std::string(5'000'000, 'x')};
    auto echoed = run(cat);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->out.size(), 5'000'000u);

    // A child that never reads its input: the writer gives up quietly.
    Command ignores{.argv = {"true"}, .input = std::string(5'000'000, 'x')};
    auto ignored = run(ignores);
    ASSERT_TRUE(ignored) << ignored.error().display_chain();
    EXPECT_TRUE(ignored->success());
}

TEST(Proc, EnvironmentAndWorkingDirectory) {
    Command c = sh("printf '%s|%s|%s' \"$QUILLO_A\" \"${HOME-unset}\" \"$(pwd)\"");
    c.env = {{"QUILLO_A", "one"}, {"HOME", std::nullopt}};
    auto tmp = std::filesystem::canonical(std::filesystem::temp_directory_path());
    c.cwd = tmp;
    auto r = run(c);
    ASSERT_TRUE(r) << r.error().display_chain();
    EXPECT_EQ(r->out, "one|unset|" + tmp.string());

    Command bare{.argv = {"/usr/bin/env"}, .env = {{"ONLY", "this"}}, .clear_env = true};
    EXPECT_EQ(run(bare)->out, "ONLY=this\n");

    // PATH lookup uses the changed PATH.
    Command no_path{.argv = {"sh", "-c", "true"}, .env = {{"PATH", "/nonexistent"}}};
    EXPECT_EQ(run(no_path).error().message(), "program not found: sh");
}

TEST(Proc, FailuresToStartAreClearErrors) {
    EXPECT_EQ(run(Command{}).error().message(), "empty command");
    EXPECT_EQ(run(Command{.argv = {"quillo-no-such-program"}}).error().message(),
              "program not found: quillo-no-such-program");
    EXPECT_EQ(run(Command{.argv = {"/no/such/program"}}).error().message(), "program not found: /no/such/program");
    EXPECT_EQ(run(Command{.argv = {"true"}, .cwd = "/no/such/dir"}).error().message(),
              "working directory not found: /no/such/dir");
    // Arguments are not interpreted by a shell.
    auto literal = run(Command{.argv = {"echo", "$HOME;", "*"}});
    EXPECT_EQ(literal->out, "$HOME; *\n");
}

TEST(Proc, TimeOutKillsTheWholeProcessGroup) {
    const auto start = std::chrono::steady_clock::now();
    // The grandchild holds the output pipe open; it must die too, or the runner would wait for it.
    Command c = sh("sleep 30 & sleep 30");
    c.timeout = 200ms;
    auto r = run(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "sh timed out after 200 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    Command quick = sh("echo fine");
    quick.timeout = 30s;
    EXPECT_EQ(run(quick)->out, "fine\n");
}
