// The live preview as the workspace manager runs it: the address a start chooses and keeps, the
// addresses that cannot be bound, a server that never becomes ready, a workspace whose theme is
// another one, the server stopping when its owner goes, and a configuration reload restarting a
// running preview.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/async/runtime.hpp"
#include "base/http/client.hpp"
#include "preview/server_task.hpp"
#include "support/port_owner.hpp"
#include "support/wait_for.hpp"
#include "workspace/manager.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace sfs = std::filesystem;
namespace workspace = vnkn_serve::workspace;
using vnkn_serve::preview::PreviewStartOut;
using vnkn_serve::preview::PreviewWaits;

void put(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A site with one note and a small theme of the configured (default) name.
void write_site(const sfs::path& root) {
    put(root / "__vantle/vantle.yaml", "config: {}\n");
    put(root / "__vantle/theme/paper/vantle-theme.yaml",
        "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n");
    put(root / "__vantle/theme/paper/templates/index.html", "<!DOCTYPE html><title>Index</title>");
    put(root / "__vantle/theme/paper/templates/post.html", "<!DOCTYPE html><title>{{ __post.title }}</title>");
    put(root / "notes/alpha.md", "---\nid: alpha\ntitle: Alpha\n---\nfirst\n");
}

// A listener that holds a loopback port until it goes.
class HeldListener {
public:
    HeldListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        listen_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    ~HeldListener() { ::close(fd_); }
    const std::string& listen() const { return listen_; }

private:
    int fd_ = -1;
    std::string listen_;
};

bool pings(const std::string& url) {
    auto r = base::http::get(url + "/__vantle/state/ping");
    return r && r->status == 200 && r->body == "PONG";
}

class PreviewManagerTest : public ::testing::Test {
protected:
    void SetUp() override { write_site(ws_.root()); }

    void make_manager(PreviewWaits waits) {
        manager_ = std::make_unique<workspace::WorkspaceManager>(workspace::ManagerServices{io_, {}, {}, waits});
        auto opened = run(manager_->open(ws_.root().string()));
        ASSERT_TRUE(opened) << opened.error().message;
    }
    template <class T>
    T run(base::async::Task<T> task) {
        auto joined = io_.spawn(std::move(task)).join();
        EXPECT_TRUE(joined);
        return std::move(*joined);
    }
    workspace::WorkspaceResult<PreviewStartOut> start(std::optional<std::string> listen = std::nullopt) {
        return run(manager_->preview_start(ws_.root().string(), std::move(listen)));
    }
    bool preview_active() {
        auto status = run(manager_->status(ws_.root().string()));
        return status && status->preview_active;
    }

    // Starts that succeed end as soon as their server answers, so only the test of a server that
    // never answers waits its readiness deadline out. That test's first start, of a server that
    // answers, has the same deadline: at 1 s a loaded machine missed it.
    static constexpr PreviewWaits kShortWaits{std::chrono::milliseconds(200), std::chrono::seconds(30),
                                              std::chrono::seconds(3)};
    static constexpr PreviewWaits kUnreadyWaits{std::chrono::milliseconds(200), std::chrono::seconds(10),
                                                std::chrono::seconds(3)};
    base::async::Runtime io_{{.io_threads = 2, .blocking_threads = 4, .name = "preview-manager-test"}};
    test_support::TempWorkspace ws_;
    std::unique_ptr<workspace::WorkspaceManager> manager_;
};

// Other programs probe the same ports: one may take the address in the moment between the old
// server's stop and the new one's bind, and the start then rightly probes a new port. So a start
// that moved is made again from where it landed, up to five times; a start that never comes back
// fails every time.
TEST_F(PreviewManagerTest, FirstStartProbesFrom10025AndLaterStartsComeBackOnTheSameAddress) {
    make_manager(kShortWaits);
    auto first = start();
    ASSERT_TRUE(first) << first.error().message;
    std::string listen = first->listen;
    ASSERT_TRUE(listen.starts_with("127.0.0.1:")) << listen;
    EXPECT_GE(std::stoi(listen.substr(10)), 10025);
    EXPECT_EQ(first->url, "http://" + listen);
    EXPECT_TRUE(pings(first->url));
    EXPECT_TRUE(manager_->site_ports()->contains(vnkn_serve::preview::listen_port(listen)));

    const auto comes_back = [&](auto&& start_again) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto again = start_again();
            if (!again) {
                ADD_FAILURE() << again.error().message;
                return false;
            }
            const bool same = again->listen == listen;
            listen = again->listen;
            if (same) return pings(again->url);
        }
        return false;
    };
    EXPECT_TRUE(comes_back([&] { return start("   "); })) << listen;

    ASSERT_TRUE(run(manager_->preview_stop(ws_.root().string())));
    EXPECT_FALSE(preview_active());
    // Its pages stay refused as origins after the stop.
    const std::uint16_t port = vnkn_serve::preview::listen_port(listen);
    EXPECT_TRUE(manager_->site_ports()->contains(port));
    bool first_after_stop = true;
    EXPECT_TRUE(comes_back([&] {
        if (!first_after_stop) {
            EXPECT_TRUE(run(manager_->preview_stop(ws_.root().string())));
        }
        first_after_stop = false;
        return start();
    })) << listen;
}

TEST_F(PreviewManagerTest, AnExplicitAddressThatCannotBeBoundFailsTheStartAndLeavesNoServer) {
    HeldListener held;
    put(ws_.root() / "__vantle/quillo/quillo.json", R"({"preview":{"listen":")" + held.listen() + R"("}})");
    // The real wait of three seconds: the held address never comes free.
    make_manager(PreviewWaits{});
    auto configured = start();
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error().code, "preview_listen");
    EXPECT_EQ(configured.error().message, "cannot bind preview listen `" + held.listen() + "` after stop");

    auto named = start("localhost:10025");
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().code, "preview_listen");
    EXPECT_EQ(named.error().message, "cannot bind preview listen `localhost:10025` after stop");
    EXPECT_FALSE(preview_active());
}

TEST_F(PreviewManagerTest, AServerThatNeverAnswersItsPingFailsTheStartAndStops) {
    make_manager(kUnreadyWaits);
    auto running = start();
    ASSERT_TRUE(running) << running.error().message;
    const std::uint16_t running_port = vnkn_serve::preview::listen_port(running->listen);
    ASSERT_TRUE(test_support::listened_by_process(running_port, ::getpid()));

    // Port 0 binds, but the ping goes to port 0 itself, where nothing answers.
    auto unready = start("127.0.0.1:0");
    ASSERT_FALSE(unready);
    EXPECT_EQ(unready.error().code, "preview");
    EXPECT_EQ(unready.error().message,
              "preview not ready: export preview server not ready within 10s (ping: "
              "http://127.0.0.1:0/__vantle/state/ping)");
    EXPECT_FALSE(preview_active());
    // The earlier server is stopped too: this process no longer listens on its port (a ping could
    // be answered there by a preview of another suite on this machine, which took the port since).
    EXPECT_FALSE(test_support::listened_by_process(running_port, ::getpid()));
}

TEST_F(PreviewManagerTest, AWorkspaceHoldingOnlyAnotherThemeInstallsNothingAndFails) {
    sfs::rename(ws_.root() / "__vantle/theme/paper", ws_.root() / "__vantle/theme/other");
    make_manager(kShortWaits);
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, "preview");
    EXPECT_TRUE(started.error().message.starts_with("cold reload preview")) << started.error().message;
    EXPECT_FALSE(sfs::exists(ws_.root() / "__vantle/theme/paper"));
    EXPECT_FALSE(preview_active());
}

TEST_F(PreviewManagerTest, TheServerStopsWhenItsOwnerGoes) {
    make_manager(kShortWaits);
    auto started = start();
    ASSERT_TRUE(started) << started.error().message;
    manager_.reset();
    EXPECT_TRUE(test_support::wait_for(
        [&] { return vnkn_serve::preview::ensure_listen_bindable(started->listen).has_value(); }));
}

// As with the starts above, another program may take the address while the session is rebuilt:
// a reload that moved is made again, with another change, from where it landed, up to five times.
TEST_F(PreviewManagerTest, AConfigurationReloadRestartsARunningPreviewOnItsAddress) {
    make_manager(kShortWaits);
    auto started = start();
    ASSERT_TRUE(started) << started.error().message;
    std::optional<std::string> url = started->url;
    bool came_back = false;
    for (int attempt = 0; attempt < 5 && !came_back; ++attempt) {
        put(ws_.root() / "__vantle/quillo/quillo.json",
            R"({"preview":{"base_prefix":"docs)" + std::to_string(attempt) + R"("}})");
        auto reloaded = run(manager_->reload_if_config_changed(ws_.root().string()));
        ASSERT_TRUE(reloaded) << reloaded.error().message;
        EXPECT_TRUE(reloaded->reloaded);
        ASSERT_TRUE(reloaded->preview_url);
        came_back = reloaded->preview_url == url;
        url = reloaded->preview_url;
    }
    EXPECT_TRUE(came_back) << *url;
    EXPECT_TRUE(pings(*url));
}

}  // namespace
