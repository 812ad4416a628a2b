// The preview site server as a task: serving until its stop signal, the drain of a request in
// flight, the Host guard, the report of a server that cannot start, the listen check and the
// cancellation of exports.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/async/runtime.hpp"
#include "base/http/client.hpp"
#include "preview/preview_manager.hpp"
#include "preview/server_task.hpp"
#include "support/env_var.hpp"
#include "support/port_owner.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace {

namespace sfs = std::filesystem;
namespace preview = vnkn_serve::preview;
using test_support::RawClient;

// A listener that holds its port until it goes.
class HeldPort {
public:
    // The port in `a` stays 0, so the system picks a free one, and `getsockname` reads back which.
    // Listening on it makes a second bind to the same address fail with "Address already in use".
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    std::string listen() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Gives each test a small site on disk, a publish runtime over it and an async runtime to serve it
// from. Members are destroyed in reverse order, so the site folder outlasts both `runtime_` and
// `io_`.
class PreviewServerTask : public ::testing::Test {
protected:
    // Far more than the socket buffers of a loopback connection hold.
    static constexpr std::size_t kLargeAsset = 64u << 20;

    void SetUp() override {
        site_.write("__vantle/vantle.yaml", "config: {}\n");
        site_.write("__vantle/theme/t/vantle-theme.yaml", "name: t\nversion: 1.0.0\nrepository: r\n");
        site_.write("__vantle/theme/t/templates/index.html", "<!DOCTYPE html><title>Index</title>");
        site_.write("__vantle/theme/t/assets/large.bin", std::string(kLargeAsset, 'x'));
        settings_.work_dir = site_.str();
        // The runtime reads the site from `work_dir`, so the files and the setting must be in
        // place before this call.
        auto runtime = vantle_publish::publish_runtime::PublishRuntime::from_filesystem(settings_);
        ASSERT_TRUE(runtime) << runtime.error().display_chain();
        runtime_ = *runtime;
    }

    // Passes no `listening` signal, so the tests find out from the port itself whether the server
    // is up.
    base::async::TaskHandle<void> spawn(const std::string& listen, const base::async::OneShot& shutdown) {
        return preview::spawn_preview_server(io_, listen, runtime_, settings_, shutdown);
    }
    // Checks the body as well as the status, so another program answering on the port does not
    // count. A failed request gives false, which lets callers poll with it.
    static bool pings(std::uint16_t port) {
        auto r = base::http::get("http://127.0.0.1:" + std::to_string(port) + "/__vantle/state/ping");
        return r && r->status == 200 && r->body == "PONG";
    }

    test_support::TempDir site_{"preview-task"};
    vantle_publish::serve::ServeArgs settings_;
    base::async::Runtime io_{{.io_threads = 2, .blocking_threads = 2, .name = "preview-task-test"}};
    preview::PublishRuntimeRef runtime_;
};

TEST_F(PreviewServerTask, AnswersTheRequestInFlightAfterTheSignalAndRefusesNewConnections) {
    // Another program may take a port probed free before the server binds it: the server then
    // ends, and starts again on another port until this process listens on its own.
    std::uint16_t port = 0;
    // One signal serves all attempts, as it is not fired before the loop has settled on a running
    // server.
    const base::async::OneShot shutdown;
    std::optional<base::async::TaskHandle<void>> task;
    // Goes round again only when the last task has already ended, five times at most.
    for (int attempt = 0; attempt < 5 && (!task || task->finished()); ++attempt) {
        port = test_support::free_port();
        task.emplace(spawn("127.0.0.1:" + std::to_string(port), shutdown));
        // Asks who owns the listener, not just whether the port answers: a foreign program on it
        // would otherwise pass for this server.
        test_support::wait_for([&] { return task->finished() || test_support::listened_by_process(port, ::getpid()); });
    }
    ASSERT_TRUE(test_support::wait_for([&] { return pings(port); }));

    // The connection comes over loopback like any other, so the 403 can only be due to the Host
    // header.
    RawClient foreign(port);
    foreign.send("GET /__vantle/state/ping HTTP/1.1\r\nHost: notes.example.com\r\n\r\n");
    auto refused = foreign.read_response();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403u);

    // A large asset: the server is still sending it when the signal fires, once its head is in.
    RawClient in_flight(port);
    in_flight.send("GET /assets/large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Reads just the head. The 64 MiB body (67,108,864 bytes) does not fit in the socket buffers,
    // so the server is stuck in the middle of sending it.
    ASSERT_TRUE(in_flight.read_until("\r\n\r\n"));
    shutdown.fire();
    // A refused connection shows that the signal has been acted on; only then does an unfinished
    // task prove that the server is draining and not merely slow to react.
    ASSERT_TRUE(test_support::wait_for([&] { return !RawClient(port).connected(); }));
    EXPECT_FALSE(task->finished());

    // Reading the rest lets the drain finish, and the full body size shows that the stop cut
    // nothing off.
    auto answered = in_flight.read_response(false, std::chrono::seconds(60));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200u);
    EXPECT_EQ(answered->body.size(), kLargeAsset);
    // The outer check says the task ended within the limit, the inner one that it ended normally
    // and was not aborted.
    auto ended = task->join_for(test_support::wait_guard);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
}

// Covers a failure in parsing the address and one in binding it. Both tasks end without a stop
// signal, and the cause is read from the support log because the task itself carries no error.
TEST_F(PreviewServerTask, AServerThatCannotStartIsReportedAndEnds) {
    test_support::TempDir logs("preview-task-log");
    const sfs::path support_log = logs.path() / "support.log";
    test_support::EnvVar log_env("QULLO_SUPPORT_LOG", support_log.string());
    HeldPort held;
    struct Case {
        std::string listen;
        std::string cause;
    };
    for (const Case& c :
         {Case{"localhost:10025", "invalid socket address syntax"}, Case{held.listen(), "Address already in use"}}) {
        const base::async::OneShot shutdown;
        auto task = spawn(c.listen, shutdown);
        // The join comes before the log is read, so the line for this case is already written.
        // Both cases append to one file, hence the look at the last line only.
        ASSERT_TRUE(task.join_for(test_support::wait_guard)) << c.listen;
        std::ifstream in(support_log);
        std::string last, line;
        while (std::getline(in, line)) last = line;
        EXPECT_NE(last.find("[sidecar][error] preview server exited"), std::string::npos) << last;
        EXPECT_NE(last.find(c.cause), std::string::npos) << last;
    }
}

// Two texts fail, one in parsing and one in binding, and two pass. Port 0 passes because the
// system then picks any free port.
TEST(ListenCheck, ParsesBindsAndLeavesThePortFree) {
    HeldPort held;
    struct Case {
        std::string listen;
        std::string message;  // empty: bindable
    };
    const std::string free_listen = "127.0.0.1:" + std::to_string(test_support::free_port());
    for (const Case& c : {
             Case{"localhost:10025", "invalid listen `localhost:10025`: invalid socket address syntax"},
             Case{held.listen(), "cannot bind preview listen `" + held.listen() + "`: Address already in use"},
             Case{"127.0.0.1:0", ""},
             Case{free_listen, ""},
         }) {
        auto checked = preview::ensure_listen_bindable(c.listen);
        if (c.message.empty()) {
            EXPECT_TRUE(checked) << c.listen << ": " << checked.error().message;
            continue;
        }
        ASSERT_FALSE(checked) << c.listen;
        EXPECT_EQ(checked.error().code, "preview_listen");
        EXPECT_EQ(checked.error().message, c.message);
    }
    // The check left nothing bound: it passes again at once.
    EXPECT_TRUE(preview::ensure_listen_bindable(free_listen));
}

// A cancel finds its export through a link to the folder, and one that matches no folder falls
// back to every running export.
TEST(ExportCancel, CancelsTheFolderByItsTextAndItsCanonicalPathThenEveryExport) {
    namespace task_cancel = vnkn_serve::task_cancel;
    test_support::TempDir dir("export-cancel");
    const sfs::path real = dir.mkdir("real");
    sfs::create_directory_symlink(real, dir.path() / "link");
    // The export is registered under the real path and cancelled through the link, so the texts
    // differ and only resolving the link can match them.
    auto by_canonical = task_cancel::try_begin("export", real.string());
    ASSERT_TRUE(by_canonical);
    preview::PreviewManager::export_cancel((dir.path() / "link").string());
    EXPECT_TRUE((*by_canonical)->load());

    auto other = task_cancel::try_begin("export", "/some/other/workspace");
    // Uses the same folder as the cancelled export but another kind of task, so its flag staying
    // down shows that the fallback goes by kind.
    auto push = task_cancel::try_begin("publish_push", real.string());
    ASSERT_TRUE(other && push);
    preview::PreviewManager::export_cancel("/no/such/folder");
    EXPECT_TRUE((*other)->load());
    EXPECT_FALSE((*push)->load());
    task_cancel::end("publish_push", real.string());
}

}  // namespace
