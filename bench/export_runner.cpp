// The export runner's own cost on an empty site (a theme of one home page, no notes): the dist
// folder emptied and made again, the assets copied, the private preview server started and found
// ready, the one-page crawl and the server stopped, timed end to end on a hosted workspace, as
// the export route runs it. There is no peer; the goal is under 200 ms per export (the median of
// the rounds, after one untimed warm-up that loads the theme). Usage: bench_export_runner
// [--rounds N]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/async/runtime.hpp"
#include "httpd/site_ports.hpp"
#include "peer_output.hpp"
#include "preview/run_export.hpp"
#include "run_conditions.hpp"
#include "support/temp_dir.hpp"
#include "workspace/manager.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vantle_publish::workspace_host::WorkspaceHost;

[[noreturn]] void die(const std::string& why) { bench_support::die("export_runner", why); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::print_run_conditions();
    int rounds = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

    test_support::TempDir ws("bench-export-runner");
    ws.write("__vantle/vantle.yaml", "config:\n  title: Site\n");
    ws.write("__vantle/theme/paper/vantle-theme.yaml",
             "name: paper\nversion: 1.0.0\nrepository: https://example.com/paper\ndefault_template: post.html\n");
    ws.write("__vantle/theme/paper/templates/index.html", "<title>Home</title>");
    ws.write("__vantle/theme/paper/templates/post.html", "<title>{{ __post.title }}</title>");
    ws.write("__vantle/theme/paper/assets/site.css", "body{}");

    base::async::Runtime rt{{.name = "bench-export"}};
    base::async::BroadcastSender<vantle_publish::workspace_host::WorkspaceEvent> events(16);
    const auto sites = std::make_shared<vnkn_serve::httpd::SitePorts>();
    auto opened =
        rt.spawn(WorkspaceHost::open_with_events(rt, vnkn_serve::workspace::desired_serve_args(ws.str(), *sites),
                                                 events, vantle_publish::serve::PrepareMode::IndexOnly))
            .join();
    if (!opened || !*opened) die("the workspace did not open");
    const std::shared_ptr<WorkspaceHost> host = std::move(**opened);
    const auto flag = std::make_shared<std::atomic<bool>>(false);

    auto export_once = [&] {
        auto done = rt.spawn(vnkn_serve::preview::run_export(rt, host, flag, sites)).join();
        if (!done) die(done.error().display_chain());
        if (!*done) die(done->error().message);
        if (!std::filesystem::is_regular_file(ws / "__vantle/dist/index.html")) die("no home page in the dist folder");
    };
    export_once();
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        export_once();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    (void)rt.spawn(host->close()).join();
    std::printf("export of an empty site (%d rounds): median %.1f ms, min %.1f ms, max %.1f ms (goal < 200 ms)\n",
                rounds, median(ms), *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
    return 0;
}
