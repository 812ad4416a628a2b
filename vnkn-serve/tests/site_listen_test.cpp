// The listen addresses of a workspace's `quillo.json`, which travels with a clone: beyond loopback
// only when the service was started allowing it, the Host check on whatever the site binds, and a
// setting changed or removed in effect at the next start.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quillo_config/site_listen.hpp"
#include "service_suite.hpp"
#include "support/raw_http.hpp"

namespace site_listen_test {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;

void put_file(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A site of one note with a small theme, its export, and `config` as its `quillo.json`.
void write_site(const sfs::path& root, const std::string& config) {
    put_file(root / "__vantle/vantle.yaml", "config: {}\n");
    put_file(root / "notes/alpha.md", "---\nid: alpha\ntitle: Alpha\n---\nfirst\n");
    put_file(root / "__vantle/theme/paper/vantle-theme.yaml",
             "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n");
    put_file(root / "__vantle/theme/paper/templates/post.html", "<!DOCTYPE html><title>{{ __post.title }}</title>");
    put_file(root / "__vantle/dist/index.html", "<!DOCTYPE html><title>Home</title>");
    put_file(root / "__vantle/quillo/quillo.json", config);
}

// A raw GET of `target` on the site at `port`, with `host` as the Host header.
unsigned site_status(std::uint16_t port, const std::string& target, const std::string& host) {
    test_support::RawClient client(port);
    client.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    auto r = client.read_response();
    return r ? r->status : 0;
}

class SiteListen : public test_support::ServiceSuite {
protected:
    void TearDown() override {
        call("/preview/stop");
        call("/publish/serve/stop");
        call("/workspace/close");
    }
    Reply call(const std::string& route) {
        return api().post(route, Value::object({{"workDir", ws_.root().string()}}));
    }

    test_support::TempWorkspace ws_;
};

using PreviewListenSetting = SiteListen;

TEST_F(PreviewListenSetting, AnAddressBeyondLoopbackIsRefusedForThePreviewAndTheDistServer) {
    const std::uint16_t port = test_support::free_port();
    const std::string why =
        "` from the workspace configuration is not a loopback address (set QUILLO_SITE_LISTEN_ANY_ADDRESS=1 "
        "where the service starts to allow it)";
    for (const std::string& address :
         {"0.0.0.0:" + std::to_string(port), "[::]:" + std::to_string(port), "192.0.2.10:" + std::to_string(port)}) {
        write_site(ws_.root(),
                   R"({"preview":{"listen":")" + address + R"("},"publish":{"listen":")" + address + R"("}})");
        ASSERT_EQ(call("/workspace/open").status, 200u);
        const Reply preview = call("/preview/start");
        EXPECT_EQ(preview.code(), "preview_listen") << preview.body;
        EXPECT_EQ(preview.message(), "preview.listen `" + address + why);
        const Reply dist = call("/publish/serve/start");
        EXPECT_EQ(dist.code(), "publish_serve") << dist.body;
        EXPECT_EQ(dist.message(), "publish.listen `" + address + why);
        // The service itself: another program may take a port probed free meanwhile.
        EXPECT_FALSE(test_support::listened_by_process(port, server->child().pid())) << address;
        call("/workspace/close");
    }
}

class PreviewListenAnyAddress : public SiteListen {
protected:
    static void SetUpTestSuite() { start({"QUILLO_SITE_LISTEN_ANY_ADDRESS=1"}); }
};

TEST_F(PreviewListenAnyAddress, TheHostCheckStaysAndARemovedSettingDoesNotStick) {
    write_site(ws_.root(), "{}");
    ASSERT_EQ(call("/workspace/open").status, 200u);
    const auto [port, started] = started_on_a_free_port([&](std::uint16_t at) {
        put_file(ws_.root() / "__vantle/quillo/quillo.json",
                 R"({"preview":{"listen":"0.0.0.0:)" + std::to_string(at) + R"("}})");
        return call("/preview/start");
    });
    const std::string listen = "0.0.0.0:" + std::to_string(port);
    ASSERT_EQ(started.status, 200u) << started.body;
    EXPECT_EQ(started.json().find("data")->find("listen")->as_string(), listen);
    // A page of another site whose name leads here, or a peer naming the machine otherwise.
    EXPECT_EQ(site_status(port, "/__vantle/posts", "evil.com"), 403u);
    EXPECT_EQ(site_status(port, "/__vantle/posts", "evil.com:" + std::to_string(port)), 403u);
    EXPECT_EQ(site_status(port, "/__vantle/posts", "127.0.0.1:" + std::to_string(port)), 200u);
    EXPECT_EQ(site_status(port, "/__vantle/posts", "0.0.0.0:" + std::to_string(port)), 200u);

    // The setting removed: the next start probes a loopback port of its own.
    sfs::remove(ws_.root() / "__vantle/quillo/quillo.json");
    ASSERT_EQ(call("/workspace/close").status, 200u);
    ASSERT_EQ(call("/workspace/open").status, 200u);
    const Reply after = call("/preview/start");
    ASSERT_EQ(after.status, 200u) << after.body;
    const std::string probed = after.json().find("data")->find("listen")->as_string();
    EXPECT_TRUE(probed.starts_with("127.0.0.1:")) << probed;
    EXPECT_FALSE(test_support::listened_by_process(port, server->child().pid()));

    // A changed setting, likewise.
    const auto [other_port, changed] = started_on_a_free_port([&](std::uint16_t at) {
        put_file(ws_.root() / "__vantle/quillo/quillo.json", R"({"preview":{"listen":")" + loopback(at) + R"("}})");
        return call("/preview/start");
    });
    const std::string other = loopback(other_port);
    ASSERT_EQ(changed.status, 200u) << changed.body;
    EXPECT_EQ(changed.json().find("data")->find("listen")->as_string(), other);
}

TEST(SiteListenRule, LoopbackAndUnboundTextsPassOthersAreRefused) {
    using vnkn_serve::quillo::configured_listen_refusal;
    for (const char* address :
         {"127.0.0.1:8080", "127.5.6.7:1", "[::1]:9", "[::ffff:127.0.0.1]:9", "localhost:8080", "not an address"})
        EXPECT_FALSE(configured_listen_refusal("preview.listen", address, false)) << address;
    for (const char* address : {"0.0.0.0:8080", "[::]:9", "192.168.1.5:80", "[fe80::1]:9"}) {
        EXPECT_EQ(configured_listen_refusal("publish.listen", address, false),
                  std::string("publish.listen `") + address +
                      "` from the workspace configuration is not a loopback address (set "
                      "QUILLO_SITE_LISTEN_ANY_ADDRESS=1 where the service starts to allow it)");
        EXPECT_FALSE(configured_listen_refusal("publish.listen", address, true)) << address;
    }
}

}  // namespace site_listen_test
