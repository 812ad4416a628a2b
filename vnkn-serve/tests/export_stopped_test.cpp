// An export stopped in the middle over a complete site (the service killed at several points, a
// cancel, a disk that fills up): the dist folder is still that whole site, the dist server serves
// it and a publish push publishes every file of it; a dist that a run left incomplete is refused.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>

#include "export_site_fixture.hpp"
#include "support/publish_remote.hpp"
#include "service_suite.hpp"
#include "support/raw_http.hpp"
#include "support/wait_for.hpp"

namespace export_stopped_test {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::ExportWorkspace;
using test_support::Reply;
using test_support::TempDir;

// Pages slow enough that a crawl with one worker is caught in the middle.
const std::string kSlowPost =
    std::string("{% for i in range(end=200000) %}{% endfor %}") + ExportWorkspace::kPostTemplate;
constexpr int kPages = 40;

using Files = std::map<std::string, std::string>;

// Every file below `dir`, by its path relative to it.
Files files_in(const sfs::path& dir) {
    Files out;
    for (const auto& e : sfs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[sfs::relative(e.path(), dir).string()] = TempDir::slurp(e.path());
    return out;
}

int pages_in(const sfs::path& dir) {
    int pages = 0;
    std::error_code ec;
    for (sfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".html") ++pages;
    return pages;
}

class ExportStopped : public test_support::ServiceSuite {
protected:
    static std::vector<std::string> env() {
        return {"NO_COLOR=1", "HOME=" + home->str(), "XDG_CONFIG_HOME=" + (home->path() / ".config").string(),
                "GIT_CONFIG_NOSYSTEM=1", "GIT_TERMINAL_PROMPT=0"};
    }
    static void SetUpTestSuite() {
        home = new TempDir("quillo-home");
        start(env());
    }
    static void TearDownTestSuite() {
        ServiceSuite::TearDownTestSuite();
        delete home;
    }
    void TearDown() override {
        call("/publish/serve/stop");
        call("/workspace/close");
    }

    Reply call(const std::string& route, const test_support::Api& through = api()) const {
        return through.post(route, Value::object({{"workDir", ws.str()}}));
    }
    // The workspace open, with one export worker, and a first export written whole.
    void export_whole_site() {
        ws.configure(R"({"preview":{"export_workers":1}})");
        ASSERT_EQ(call("/workspace/open").status, 200u);
        Reply r = call("/preview/export");
        ASSERT_EQ(r.status, 200u) << r.body;
        site = files_in(ws.dist());
        ASSERT_EQ(pages_in(ws.dist()), kPages + 1);
    }
    sfs::path building() const { return ws.dist().parent_path() / ".quillo-tmp-dist-next"; }

    // The dist folder is the site of the first export, the dist server serves each of its files,
    // and a push publishes all of it.
    void expect_whole_site_served_and_pushed(const std::string& after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(files_in(ws.dist()), site);
        Reply started = call("/publish/serve/start");
        ASSERT_EQ(started.status, 200u) << started.body;
        const std::string listen = started.json()["data"]["listen"].as_string();
        const auto port = static_cast<std::uint16_t>(std::stoul(listen.substr(listen.rfind(':') + 1)));
        for (const auto& [rel, body] : site) {
            test_support::RawClient client(port);
            client.send("GET /" + rel + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            auto answer = client.read_response();
            ASSERT_TRUE(answer) << rel;
            EXPECT_EQ(answer->status, 200u) << rel;
            EXPECT_EQ(answer->body, body) << rel;
        }
        Reply pushed = api().post(
            "/publish/push",
            Value::object({{"workDir", ws.str()}, {"remoteUrl", remote.url()}, {"exportBeforePush", false}}));
        ASSERT_EQ(pushed.status, 200u) << pushed.body;
        EXPECT_EQ(remote.files("dist"), site);
    }

    static inline TempDir* home = nullptr;
    ExportWorkspace ws{kPages, kSlowPost};
    test_support::BareRemote remote{home->path()};
    Files site;
};

// Cancelled with pages written; then killed once its tree exists, once the tree holds its
// marker, once it holds a number of pages. The next export that runs to its end removes what the
// killed ones left.
TEST_F(ExportStopped, AKilledOrCancelledExportLeavesThePreviousSiteServedAndPushedWhole) {
    export_whole_site();
    auto running = std::async(std::launch::async, [&] { return call("/preview/export"); });
    ASSERT_TRUE(test_support::wait_for([&] { return pages_in(building()) >= 10; }));
    ASSERT_EQ(call("/preview/export/cancel").status, 200u);
    const Reply cancelled = running.get();
    EXPECT_EQ(cancelled.code(), "aborted") << cancelled.body;
    EXPECT_FALSE(sfs::exists(building()));
    expect_whole_site_served_and_pushed("cancelled");

    // The points, in the tree of the run under way, not in the one a killed run left (marked here,
    // and removed whole by the next run).
    const std::function<bool(const sfs::path&)> points[] = {
        [](const sfs::path&) { return true; },
        [](const sfs::path& tree) { return sfs::exists(tree / ".quillo-export-incomplete"); },
        [](const sfs::path& tree) { return pages_in(tree) >= 10; },
    };
    for (std::size_t at = 0; at < std::size(points); ++at) {
        const sfs::path left_mark = building() / "left-by-a-killed-run";
        if (sfs::exists(building())) std::ofstream(left_mark) << "left\n";
        test_support::ServerProcess killed(env());
        const test_support::Api own(killed.port());
        ASSERT_EQ(call("/workspace/open", own).status, 200u);
        auto killed_run = std::async(std::launch::async, [&] { return call("/preview/export", own); });
        ASSERT_TRUE(test_support::wait_for([&] {
            return sfs::exists(building()) && !sfs::exists(left_mark) && points[at](building());
        })) << at;
        killed.child().signal(SIGKILL);
        killed_run.get();
        ASSERT_TRUE(sfs::exists(building()));
        expect_whole_site_served_and_pushed("killed at point " + std::to_string(at));
    }
    ASSERT_EQ(call("/preview/export").status, 200u);
    EXPECT_FALSE(sfs::exists(building()));
    expect_whole_site_served_and_pushed("exported again");
}

// The disk fills up while the export writes its pages: the export fails and the site before it
// stays in place. The workspace's `__vantle` lies on a small file system of its own (a tmpfs,
// mounted where the tests may mount).
TEST_F(ExportStopped, AFullDiskLeavesThePreviousSiteServedAndPushedWhole) {
    const sfs::path vantle = ws.path() / "__vantle";
    const sfs::path aside = ws.path() / "vantle-aside";
    sfs::rename(vantle, aside);
    sfs::create_directory(vantle);
    if (::mount("tmpfs", vantle.c_str(), "tmpfs", 0, "size=4m") != 0) {
        sfs::remove(vantle);
        sfs::rename(aside, vantle);
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        const sfs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{vantle};
    sfs::copy(aside, vantle, sfs::copy_options::recursive);
    sfs::remove_all(aside);
    export_whole_site();

    // Room for a few of the next export's pages, not for all of them.
    struct statvfs fs{};
    ASSERT_EQ(::statvfs(vantle.c_str(), &fs), 0);
    const std::uintmax_t room = 8 * fs.f_bsize;
    ASSERT_GT(fs.f_bavail * fs.f_bsize, room);
    const sfs::path filler = vantle / "filler";
    std::ofstream(filler, std::ios::binary) << std::string(fs.f_bavail * fs.f_bsize - room, 'f');
    Reply failed = call("/preview/export");
    EXPECT_NE(failed.status, 200u) << failed.body;
    EXPECT_FALSE(sfs::exists(building()));
    EXPECT_EQ(files_in(ws.dist()), site);

    sfs::remove(filler);  // the push needs room for its work clone
    expect_whole_site_served_and_pushed("full disk");
}

// A dist folder that holds the incomplete marker of a run is not pushed.
TEST_F(ExportStopped, APushOverAnIncompleteDistIsRefused) {
    export_whole_site();
    std::ofstream(ws.dist() / ".quillo-export-incomplete") << "export running\n";
    Reply refused =
        api().post("/publish/push",
                   Value::object({{"workDir", ws.str()}, {"remoteUrl", remote.url()}, {"exportBeforePush", false}}));
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.code(), "dist_incomplete");
    EXPECT_EQ(refused.message(), "dist is incomplete: the export that wrote it did not finish; export again");
    EXPECT_FALSE(remote.has_branch("dist"));
    EXPECT_FALSE(sfs::exists(ws.path() / "__vantle/cache/publish-push"));
}

}  // namespace export_stopped_test
