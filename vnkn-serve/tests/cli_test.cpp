/*
 * Runs the quillo program as a child process and judges it from outside, by its exit status, its
 * two output streams and the ports it answers on. Commands that end by themselves go through
 * `run_quillo`, which hands back status and output together; a running server is held as a
 * ServerProcess or Child, which the tests connect to, signal and read while it works. Settings
 * reach each child as environment strings. Output of a running child arrives in its own time, so a
 * test waits for the text it needs, or for the child to finish, before it judges what was written.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/json/value.hpp"
#include "support/quillo_process.hpp"
#include "support/silent_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "workspace_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::run_quillo;

TEST(Cli, PingPrintsPong) {
    auto r = run_quillo({"ping"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PONG\n");
}

// The first four characters pin the indentation at two spaces.
TEST(Cli, OpenapiPrintsAnIndentedDocument) {
    auto r = run_quillo({"openapi"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.substr(0, 4), "{\n  ");
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_NE(r.out.find("\"openapi\": \"3.1.0\""), std::string::npos);
    EXPECT_NE(r.out.find("\"/state/ping\""), std::string::npos);
    // The paths that must be absent are sought without quotes, so they are caught inside a longer
    // path too; those that must be present are quoted, which matches the whole key.
    EXPECT_EQ(r.out.find("/fs/file-meta"), std::string::npos);
    EXPECT_EQ(r.out.find("/openapi.json"), std::string::npos);
    EXPECT_NE(r.out.find("\"/ws/content/{root}/{rel}\""), std::string::npos);
}

// Exit status tells the outcomes apart: 0 for help and version, 2 for a command line or port
// setting that cannot be parsed, and 1 for a command that parsed and then failed. The two texts
// are substrings to look for, not whole outputs.
TEST(Cli, ParserOutcomes) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        const char* out_has;
        const char* err_has;
    };
    // Port 70000 is refused because a port ends at 65535. A bad VNKN_PORT gives the same message
    // as a bad option and names `--port`, not the variable. The last row parses, since a host is
    // any text to the parser, and fails only when the address is used, hence status 1.
    const Case cases[] = {
        {{}, {}, 2, "", "Usage: quillo <COMMAND>"},
        {{"--help"}, {}, 0, "Quillo serve (API only)", ""},
        {{"help"}, {}, 0, "Start HTTP API", ""},
        {{"httpd", "--help"}, {}, 0, "--port <PORT>", ""},
        {{"-V"}, {}, 0, "quillo 0.8.1+21\n", ""},
        {{"frobnicate"}, {}, 2, "", "unrecognized subcommand 'frobnicate'"},
        {{"httpd", "--port", "70000"}, {}, 2, "", "invalid value '70000' for '--port <PORT>'"},
        {{"httpd"}, {"VNKN_PORT=abc"}, 2, "", "invalid value 'abc' for '--port <PORT>'"},
        {{"httpd", "--port"}, {}, 2, "", "a value is required for '--port <PORT>'"},
        {{"httpd", "--bogus"}, {}, 2, "", "unexpected argument '--bogus'"},
        {{"httpd", "--host", "localhost"}, {}, 1, "", ""},
    };
    for (const auto& c : cases) {
        auto r = run_quillo(c.args, c.env);
        // A row may have no arguments, and then there is no first one to name it by.
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << ": " << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << what << ": " << r.err;
    }
}

// The exact error text shows that the run ended on the syntax of the address, before port 1 was
// ever tried. A host name is refused, and so is a bare IPv6 address.
TEST(Cli, BadListenAddressesFailBeforeTheListenLine) {
    for (const char* host : {"localhost", "::1"}) {
        auto r = run_quillo({"httpd", "--host", host, "--port", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quillo error: invalid socket address syntax\n");
        EXPECT_EQ(r.out.find("listen at"), std::string::npos);
    }
}

TEST(Cli, AssetCdnBasesAreCheckedAtStart) {
    // Every refusal ends in this sentence, so the cases give only what comes before it: the
    // variable, the reason and the value as it was set. The host 127.0.0.1.example.com is there
    // because it starts like a loopback address without being one, which a comparison of prefixes
    // would miss.
    const std::string rule = "; the asset CDN base must be an https:// URL or an http:// URL on a loopback host\n";
    struct Case {
        std::string env;
        std::string err;
    } refused[] = {
        {"QUILLO_ASSET_CDN_PRIMARY=ftp://x", "QUILLO_ASSET_CDN_PRIMARY: scheme ftp not allowed: `ftp://x`"},
        {"QUILLO_ASSET_CDN_FALLBACK=http://example.com",
         "QUILLO_ASSET_CDN_FALLBACK: http host example.com is not loopback: `http://example.com`"},
        {"QUILLO_ASSET_CDN_PRIMARY=http://127.0.0.1.example.com/",
         "QUILLO_ASSET_CDN_PRIMARY: http host 127.0.0.1.example.com is not loopback: `http://127.0.0.1.example.com/`"},
        {"QUILLO_ASSET_CDN_PRIMARY= \t", "QUILLO_ASSET_CDN_PRIMARY: blank: ` \t`"},
        {"QUILLO_ASSET_CDN_FALLBACK=cdn.example",
         "QUILLO_ASSET_CDN_FALLBACK: not a URL: relative URL without a base: "
         "`cdn.example`"},
    };
    for (const auto& c : refused) {
        auto r = run_quillo({"httpd", "--port", std::to_string(test_support::free_port())}, {c.env, "NO_COLOR=1"});
        EXPECT_EQ(r.status, 1) << c.env;
        EXPECT_EQ(r.err, "quillo error: " + c.err + rule) << c.env;
        EXPECT_EQ(r.out.find("listen at"), std::string::npos) << c.env;
    }
    for (const char* accepted :
         {"https://cdn.example/assets/", "http://localhost:9/", "http://[::1]:9", "http://127.0.0.2", ""}) {
        test_support::ServerProcess server({std::string("QUILLO_ASSET_CDN_PRIMARY=") + accepted,
                                            std::string("QUILLO_ASSET_CDN_FALLBACK=") + accepted});
        EXPECT_TRUE(test_support::RawClient(server.port()).connected()) << accepted;
    }
}

TEST(Cli, PortInUseFailsNamingTheAddressWithoutAListenLine) {
    test_support::ServerProcess first;
    const std::string address = "127.0.0.1:" + std::to_string(first.port());
    auto r = run_quillo({"httpd", "--port", std::to_string(first.port())}, {"NO_COLOR=1"});
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the end of the message open.
    EXPECT_EQ(r.err.rfind("quillo error: bind " + address + ": Address already in use", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("listen at"), std::string::npos) << r.out;
}

// The first child has only the variable and must answer on its port; the second has both, and must
// listen on the port of the option.
TEST(Cli, PortComesFromTheOptionThenTheEnvironment) {
    auto port = test_support::free_port();
    auto other = test_support::free_port();
    {
        test_support::Child c({"httpd"}, {"VNKN_PORT=" + std::to_string(port), "NO_COLOR=1"});
        test_support::wait_for([&] { return test_support::RawClient(port).connected(); });
        EXPECT_TRUE(test_support::RawClient(port).connected());
    }
    test_support::Child c({"httpd", "--port", std::to_string(other)},
                          {"VNKN_PORT=" + std::to_string(port), "NO_COLOR=1"});
    // The port may answer before the line has come through the child's output.
    const std::string listening = "listen at http://127.0.0.1:" + std::to_string(other);
    test_support::wait_for([&] { return c.out().find(listening) != std::string::npos; });
    EXPECT_TRUE(test_support::RawClient(other).connected());
    EXPECT_NE(c.out().find(listening), std::string::npos) << c.out();
}

// Status 0 means the server handled the signal and left by its normal way out; a process killed by
// the signal would not exit with 0.
TEST(Cli, StopsCleanlyOnSigtermAndSigint) {
    for (int sig : {SIGTERM, SIGINT}) {
        test_support::ServerProcess server({"NO_COLOR=1"});
        server.child().signal(sig);
        auto r = server.child().finish(5s);
        EXPECT_EQ(r.status, 0) << sig;
    }
}

TEST(Cli, StopsWithinTheGraceWhileAGitTransferWaitsForAnAnswer) {
    test_support::SilentServer silent;
    test_support::TempDir targets;
    // The stall limit of 120 seconds lies far beyond the 8 allowed below, so it cannot be what
    // ends the transfer in time.
    test_support::ServerProcess server({"NO_COLOR=1", "QUILLO_GIT_STALL_SECONDS=120", "HOME=" + targets.str()});
    // The request blocks while the transfer waits, so it needs its own thread, and its answer is
    // dropped since the server stops under it. Being declared last, the thread is joined first,
    // while the server objects it uses still exist.
    std::jthread clone([&] {
        base::json::Value form = base::json::Value::object(
            {{"url", silent.url("/notes.git")}, {"targetDir", (targets.path() / "clone").string()}});
        (void)test_support::Api(server.port()).post("/git/clone", form);
    });
    // The signal must not be sent before the transfer has connected, or the server would stop with
    // nothing under way and the test would prove nothing.
    test_support::wait_for([&] { return silent.accepted() > 0; });
    ASSERT_GE(silent.accepted(), 1);
    const auto signalled = std::chrono::steady_clock::now();
    server.child().signal(SIGTERM);
    // Waiting up to 15 seconds, longer than the 8 allowed, lets a slow stop be reported as slow
    // with its real exit status.
    auto r = server.child().finish(15s);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 8s);
}

TEST(Cli, StandardOutputFollowsVnknLogAndNoColor) {
    test_support::ServerProcess plain({"NO_COLOR=1"});
    ASSERT_TRUE(test_support::wait_for([&] { return plain.child().out().find("listen at") != std::string::npos; }));
    std::string out = plain.child().out();
    EXPECT_NE(out.find(" INFO vnkn_serve::httpd: vnkn-serve listen at http://127.0.0.1:"), std::string::npos) << out;
    // Terminal colours start with the escape character, so one search for it tells coloured output
    // from plain.
    EXPECT_EQ(out.find('\x1b'), std::string::npos);

    test_support::ServerProcess coloured;
    ASSERT_TRUE(test_support::wait_for([&] { return coloured.child().out().find("listen at") != std::string::npos; }));
    EXPECT_NE(coloured.child().out().find('\x1b'), std::string::npos);

    // All it would have written is there once it has stopped.
    test_support::ServerProcess silent({"VNKN_LOG=", "NO_COLOR=1"});
    silent.child().signal(SIGTERM);
    auto stopped = silent.child().finish(test_support::wait_guard);
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.out, "");
}

}  // namespace
