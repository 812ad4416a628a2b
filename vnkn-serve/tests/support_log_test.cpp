/*
 * Checks the support log as plain text on disk, first by calling its functions in this process and
 * then through a running service. The in-process tests point an environment variable at a file in
 * a temporary folder, write through one of the entry points, and read the file back line by line
 * with the stamp cut off. The variable has to be set before anything is written, and it is cleared
 * after each test so the next one starts from its own file. The last fixture hands the variable to
 * a service process instead and sends it one hostile request.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "service_suite.hpp"
#include "support/temp_dir.hpp"
#include "vnkn_serve/support_log.hpp"

namespace {

namespace fsys = std::filesystem;
using vnkn_serve::support_log::append_line;
using vnkn_serve::support_log::log_binary_probe;
using vnkn_serve::support_log::runtime_log;
using vnkn_serve::support_log::support_log;
using vnkn_serve::support_log::SupportFileLayer;
using vnkn_serve::support_log::time_stamp;

class SupportLog : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the path is chosen here; the file itself is not created, which lets a test assert
        // that nothing was written by checking that it does not exist.
        file = dir / "support.log";
        ::setenv("QULLO_SUPPORT_LOG", file.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QULLO_SUPPORT_LOG"); }
    // A file that was never created gives an empty vector rather than an error. A carriage return
    // would stay in the string, since getline splits on the line feed alone.
    std::vector<std::string> lines() const {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // The line without its time stamp.
    static std::string body(const std::string& line) { return line.substr(line.find(' ') + 1); }

    test_support::TempDir dir{"support-log"};
    fsys::path file;
};

// Five calls leave four lines: the `fs` message is dropped by `support_log` while `git` passes.
// `runtime_log` files its `debug` message under `ops`, so the category in the line is not always
// the one passed in.
TEST_F(SupportLog, LinesHaveTheStampCategoryMessageAndDetail) {
    append_line("ops", "vnkn-serve listen at http://127.0.0.1:1");
    append_line("git", "clone", "dir=/a");
    runtime_log("debug", "as ops");
    support_log("fs", "dropped");
    support_log("git", "kept");
    // The ASSERT on the size must come before the indexing, because a short vector would be read
    // past its end.
    auto l = lines();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_TRUE(
        std::regex_match(l[0], std::regex(R"(\d+\.\d{3}Z \[sidecar\]\[ops\] vnkn-serve listen at http://127.0.0.1:1)")))
        << l[0];
    EXPECT_EQ(body(l[1]), "[sidecar][git] clone dir=/a");
    EXPECT_EQ(body(l[2]), "[sidecar][ops] as ops");
    EXPECT_EQ(body(l[3]), "[sidecar][git] kept");
}

TEST_F(SupportLog, TimeStampIsSecondsDotMillis) {
    using namespace std::chrono;
    // The milliseconds are padded to three digits: 5 ms after 1700000000 s reads `.005`, not `.5`.
    EXPECT_EQ(time_stamp(system_clock::time_point(seconds(1700000000) + milliseconds(5))), "1700000000.005Z");
    // A time before the epoch is clamped to zero instead of printing a minus sign.
    EXPECT_EQ(time_stamp(system_clock::time_point(-seconds(5))), "0.000Z");
}

// The version and build number are spelt out in the expected text, so this test has to change
// together with them.
TEST_F(SupportLog, ProbeNamesTheBuild) {
    log_binary_probe("httpd_listen");
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(body(l[0]),
              "[sidecar][ops] sidecar binary probe where=httpd_listen version=0.8.1+21 build_number=21 "
              "mitex_rewrite=v1 dbg_export=false");
}

TEST_F(SupportLog, LayerCopiesWarningsAndErrorsOnly) {
    base::log::Subscriber s;
    s.with(std::make_unique<SupportFileLayer>());
    // The subscriber is in force only while `scope` lives, so the three events below must stay
    // inside this block.
    base::log::ScopedSubscriber scope(s);
    base::log::event(base::log::Level::Warn, "export_serve", "disk nearly full", {{"free_mb", 12}});
    base::log::event(base::log::Level::Info, "export_serve", "not copied");
    // With an empty message the line falls back to `event` plus the source file and line of the
    // call. Field values are written without quotes, so `a b` keeps its bare space, and the target
    // comes last.
    base::log::event(base::log::Level::Error, "git_serve", "", {{"path", "a b"}});
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(body(l[0]), "[sidecar][warn] disk nearly full free_mb=12 target=export_serve");
    EXPECT_TRUE(std::regex_match(
        body(l[1]), std::regex(R"(\[sidecar\]\[error\] event .*support_log_test\.cpp:\d+ path=a b target=git_serve)")))
        << l[1];
}

TEST_F(SupportLog, NothingWithoutTheVariable) {
    ::unsetenv("QULLO_SUPPORT_LOG");
    append_line("ops", "x");
    EXPECT_FALSE(fsys::exists(file));
    ::setenv("QULLO_SUPPORT_LOG", "", 1);
    append_line("ops", "x");
    EXPECT_FALSE(fsys::exists(file));
}

TEST_F(SupportLog, ConcurrentWritersNeverMixLines) {
    std::vector<std::thread> threads;
    // Four threads with 50 lines each must give exactly 200 lines. Each thread repeats its own
    // letter 200 times, so two writes that interleave would show up as a line with mixed letters
    // or a wrong length.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) append_line("ops", std::string(200, static_cast<char>('a' + t)));
        });
    for (auto& th : threads) th.join();
    auto l = lines();
    ASSERT_EQ(l.size(), 200u);
    for (const auto& line : l)
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\S+ \[sidecar\]\[ops\] (a{200}|b{200}|c{200}|d{200}))")));
}

TEST_F(SupportLog, LineBreaksInTheTextCannotStartALine) {
    // The breaks are written as the two characters `\n` and `\r`, so the text that imitates a
    // stamped line stays in the middle of the real one. Both the message and the detail are
    // covered, here and in the next call.
    append_line("git", "clone start", "url=http://x/a\n1.000Z [sidecar][ops] forged\r\nend");
    append_line("ops", "two\nlines");
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(body(l[0]), R"([sidecar][git] clone start url=http://x/a\n1.000Z [sidecar][ops] forged\r\nend)");
    EXPECT_EQ(body(l[1]), R"([sidecar][ops] two\nlines)");
}

// A request whose text holds a line feed, against the real service.
class SupportLogOfTheService : public test_support::ServiceSuite {
protected:
    // The folder must exist before the start, since its path goes into the environment of the
    // service process.
    static void SetUpTestSuite() {
        dir = new test_support::TempDir("support-log-service");
        start({"QULLO_SUPPORT_LOG=" + (dir->path() / "support.log").string()});
    }
    static void TearDownTestSuite() {
        // The base tear-down runs first, so the folder is removed only after the suite is done
        // with the service.
        ServiceSuite::TearDownTestSuite();
        delete dir;
        dir = nullptr;
    }
    static inline test_support::TempDir* dir = nullptr;
};

TEST_F(SupportLogOfTheService, ACloneUrlWithALineFeedStaysOnItsLine) {
    base::json::Value body =
        base::json::Value::object({{"url", "http://127.0.0.1:1/a.git\n1.000Z [sidecar][ops] forged"},
                                   {"targetDir", (dir->path() / "clone").string()}});
    auto r = api().post("/git/clone", body);
    // The clone is expected to fail; what matters is the line that the attempt leaves in the log.
    EXPECT_NE(r.status, 200u) << r.body;
    std::ifstream in(dir->path() / "support.log");
    bool seen = false;
    for (std::string line; std::getline(in, line);) {
        EXPECT_FALSE(line.starts_with("1.000Z")) << line;
        seen = seen || line.find("forged") != std::string::npos;
    }
    // Without this the loop above would also pass on an empty or absent log.
    EXPECT_TRUE(seen);
}

}  // namespace
