// The editor's day as a load run: 16 clients at once on one running `quillo httpd` over a copy of
// examples/garden with its live preview started, for 60 s (the first argument changes it), as many
// rounds back to back on the same service as the second argument says (default 1). Each client
// saves its own note again and again (every fourth save gives it a new title, and so its page a
// new name), fetches pages of the live preview and searches the workspace; client 0 exports the
// site instead of every third search, while the index takes the others' saves in. Printed:
// requests per second, p50 and p99 of each kind of route, errors (goal: none; an export counts as
// failed when it answers "ok":false), the service's resident size after the warm-up and at 25, 50,
// 75 and 100 % of every round (goal: flat), whether it plateaued, and whether any save was lost
// (every client's last text on disk at the end; goal: none lost).
//
// The service keeps freed heap for reuse (`base::proc::retain_freed_heap`), so its resident size
// climbs to the high-water mark of its busiest moment and stays there; a true leak keeps climbing
// with the run's length. The verdict compares the growth of the run's second half with its first.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http/client.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "support/garden_repo.hpp"
#include "support/quillo_process.hpp"

namespace {

using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 16;
// Pages of the live preview: the home page and its second page, two folders, the tag listing.
const char* const kPages[] = {"", "index.p2.html", "plants/", "guide/", "tags/"};

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "workspace life bench: %s\n", why.c_str());
    std::exit(1);
}

std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    return 0;
}

// What one kind of route took, in milliseconds, and how often it failed.
struct Timings {
    std::vector<double> ms;
    std::size_t errors = 0;
    std::string first_error;
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

class Load {
public:
    Load(std::string api, std::string work_dir, std::string preview)
        : api_(std::move(api)), work_dir_(std::move(work_dir)), preview_(std::move(preview)) {}

    // One client's calls until `until`; the text it saved last is in `last_saved`.
    void client(int n, Clock::time_point until, std::string& last_saved) {
        base::http::Client http;
        const std::string note = "load/client-" + std::to_string(n) + ".md";
        for (std::uint64_t round = 0; Clock::now() < until; ++round) {
            const std::string text = "---\ntitle: Client " + std::to_string(n) + " take " + std::to_string(round / 4) +
                                     "\n---\n\nRound " + std::to_string(round) + " of client " + std::to_string(n) +
                                     ".\n";
            if (call(http, "save", "/fs/write",
                     Value::object({{"workDir", work_dir_}, {"path", note}, {"content", text}})))
                last_saved = text;
            const std::string page = kPages[round % std::size(kPages)];
            timed(http, "page", {.url = preview_ + page});
            if (round % 3 == 2 && n == 0)
                call(http, "export", "/preview/export", Value::object({{"workDir", work_dir_}}));
            else if (round % 2 == 1)
                call(http, "find", "/find", Value::object({{"workDir", work_dir_}, {"keyword", "basil"}}));
        }
    }

    const std::map<std::string, Timings>& timings() const { return timings_; }

private:
    bool call(base::http::Client& http, const std::string& kind, const std::string& route, const Value& body) {
        base::http::ClientRequest request{.method = "POST", .url = api_ + route, .body = body.dump()};
        request.headers.set("Content-Type", "application/json");
        return timed(http, kind, std::move(request));
    }

    bool timed(base::http::Client& http, const std::string& kind, base::http::ClientRequest request) {
        const auto t0 = Clock::now();
        auto r = http.fetch(request);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const bool ok = r && r->status == 200 && r->body.find(R"("ok":false)") == std::string::npos;
        std::lock_guard lock(mutex_);
        Timings& t = timings_[kind];
        t.ms.push_back(ms);
        if (!ok) {
            if (t.errors++ == 0)
                t.first_error = r ? std::to_string(r->status) + " " + r->body.substr(0, 200) : r.error().display_chain();
        }
        return ok;
    }

    std::string api_;
    std::string work_dir_;
    std::string preview_;
    std::mutex mutex_;
    std::map<std::string, Timings> timings_;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 1;
    if (seconds < 4 || rounds < 1) die("usage: bench_workspace_life [seconds >= 4] [rounds >= 1]");
    test_support::GardenRepo garden;
    if (!garden.ready()) die("cannot make the garden a git repository");
    const std::string work_dir = garden.root().string();
    test_support::ServerProcess server({"NO_COLOR=1"});
    const std::string api = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";
    const auto post = [&](const std::string& route) {
        auto r = base::http::post(api + route, Value::object({{"workDir", work_dir}}).dump(), "application/json");
        if (!r || r->status != 200) die(route + ": " + (r ? r->body : r.error().display_chain()));
        return *base::json::parse(r->body);
    };
    post("/workdir/init");
    post("/workspace/open");
    std::string preview = post("/preview/start").find("data")->find("url")->as_string();
    if (!preview.ends_with("/")) preview += "/";

    // The service's output is read all along, so its log never fills the pipe and stalls it.
    std::atomic<bool> done{false};
    std::thread drain([&] {
        while (!done) {
            server.child().out();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    Load load(api, work_dir, preview);
    std::vector<std::string> last_saved(kClients);
    {  // warm-up: every client once round its loop, not counted
        Load warm(api, work_dir, preview);
        std::vector<std::thread> threads;
        for (int n = 0; n < kClients; ++n)
            threads.emplace_back([&, n] { warm.client(n, Clock::now() + std::chrono::seconds(2), last_saved[n]); });
        for (auto& t : threads) t.join();
    }
    const pid_t service = server.child().pid();
    const std::size_t rss_before = resident_kib(service);
    // The resident size at each quarter of every round, sampled while the clients run.
    std::vector<std::size_t> rss_quarters;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        const auto begin = Clock::now();
        const auto until = begin + std::chrono::seconds(seconds);
        std::vector<std::thread> threads;
        for (int n = 0; n < kClients; ++n) threads.emplace_back([&, n] { load.client(n, until, last_saved[n]); });
        for (int q = 1; q <= 4; ++q) {
            std::this_thread::sleep_until(begin + std::chrono::seconds(seconds) * q / 4);
            rss_quarters.push_back(resident_kib(service));
        }
        for (auto& t : threads) t.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    drain.join();

    std::size_t requests = 0, errors = 0;
    std::printf("workspace life: %d clients for %d round(s) of %d s (%.1f s) over examples/garden\n", kClients,
                rounds, seconds, elapsed);
    for (const auto& [kind, t] : load.timings()) {
        requests += t.ms.size();
        errors += t.errors;
        std::printf("  %-7s %7zu requests  p50 %8.2f ms  p99 %8.2f ms  errors %zu%s%s\n", kind.c_str(), t.ms.size(),
                    quantile(t.ms, 0.5), quantile(t.ms, 0.99), t.errors, t.errors ? "  first: " : "",
                    t.first_error.c_str());
    }
    std::size_t lost = 0;
    for (int n = 0; n < kClients; ++n)
        lost += garden.read("load/client-" + std::to_string(n) + ".md") != last_saved[n];
    std::printf("  total   %7zu requests  %.0f req/s  errors %zu (goal: none)\n", requests,
                static_cast<double>(requests) / elapsed, errors);
    const auto mib = [](std::size_t kib) { return static_cast<double>(kib) / 1024.0; };
    std::printf("  resident after the warm-up %.1f MiB; at 25/50/75/100 %% of each round:\n", mib(rss_before));
    for (int r = 0; r < rounds; ++r)
        std::printf("    round %d: %.1f  %.1f  %.1f  %.1f MiB\n", r + 1, mib(rss_quarters[4 * r]),
                    mib(rss_quarters[4 * r + 1]), mib(rss_quarters[4 * r + 2]), mib(rss_quarters[4 * r + 3]));
    const std::size_t rss_after = rss_quarters.back();
    const std::size_t rss_half = rss_quarters[rss_quarters.size() / 2 - 1];
    const double first_half = mib(rss_half) - mib(rss_before), second_half = mib(rss_after) - mib(rss_half);
    // Plateaued: the second half adds at most a quarter of what the first added, or under 2 MiB.
    const bool plateau = second_half <= std::max(2.0, first_half / 4);
    std::printf("  resident %.1f -> %.1f MiB (goal: flat); first half %+.1f MiB, second half %+.1f MiB: %s\n",
                mib(rss_before), mib(rss_after), first_half, second_half,
                plateau ? "plateaued (a high-water mark, not a leak)" : "still growing");
    std::printf("  lost saves: %zu of %d notes (goal: none)\n", lost, kClients);
    return errors == 0 && lost == 0 ? 0 : 1;
}
