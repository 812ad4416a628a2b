// The file routes of a running `quillo httpd` over loopback HTTP: listing a folder
// of 10,000 entries, and reading 1,000 small files one request each, over keep-alive
// connections (one per benchmark thread). Reported as requests per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/json/value.hpp"
#include "support/quillo_process.hpp"

namespace {

namespace sfs = std::filesystem;

constexpr int kListed = 10'000;
constexpr int kSmall = 1'000;

// A workspace with the two folders, and `quillo httpd` answering on a free loopback port.
class Service {
public:
    // The whole tree is written before the server starts, so it opens on a workspace that no
    // longer changes during the run.
    Service() {
        std::string tmpl = (sfs::temp_directory_path() / "quillo-bench-XXXXXX").string();
        // mkdtemp fills in the X's in place, which is why the template is a writable string;
        // canonical then resolves symbolic links, so the work directory sent in requests is the
        // real path.
        root_ = sfs::canonical(::mkdtemp(tmpl.data()));
        sfs::create_directories(root_ / "__vantle");
        sfs::create_directories(root_ / "big");
        sfs::create_directories(root_ / "small");
        for (int i = 0; i < kListed; ++i) {
            // Every tenth entry is a folder: i = 0, 10, 20 and so on give 1,000 folders beside
            // 9,000 notes, 10,000 entries in all.
            if (i % 10 == 0)
                sfs::create_directory(root_ / "big" / ("folder-" + std::to_string(i)));
            else
                std::ofstream(root_ / "big" / ("Note " + std::to_string(i) + ".md")) << "x";
        }
        const std::string text = "---\ntitle: a small note\n---\n\nSome text of a note, with a [link](other.md).\n";
        for (int i = 0; i < kSmall; ++i) std::ofstream(root_ / "small" / (std::to_string(i) + ".md")) << text;
        server_ = std::make_unique<test_support::ServerProcess>(std::vector<std::string>{"VNKN_LOG=", "NO_COLOR=1"});
    }
    ~Service() {
        // The server process goes first, so it is not using the tree while it is removed; the
        // error code keeps a failed removal from throwing out of the destructor.
        server_.reset();
        std::error_code ec;
        sfs::remove_all(root_, ec);
    }

    std::uint16_t port() const { return server_->port(); }
    // Only builds the request text, so callers can prepare it ahead and send it again on any
    // connection.
    std::string post(const std::string& route, const base::json::Value& body) const {
        return test_support::request("POST", "/api" + route, "Content-Type: application/json\r\n", body.dump());
    }
    std::string work_dir() const { return root_.string(); }

private:
    sfs::path root_;
    std::unique_ptr<test_support::ServerProcess> server_;
};

Service& service() {
    // Built on the first call and shared by both benchmarks; the language makes this
    // initialization safe when four threads arrive together.
    static Service s;
    return s;
}

bool exchange(test_support::RawClient& client, const std::string& request) {
    client.send(request);
    auto r = client.read_response();
    return r && r->status == 200;
}

void BM_ListFolderOf10000(benchmark::State& state) {
    Service& s = service();
    // Each benchmark thread runs this function itself, so the client is never shared.
    test_support::RawClient client(s.port());
    const std::string request =
        s.post("/fs/list", base::json::Value::object({{"workDir", s.work_dir()}, {"path", "big"}}));
    for (auto _ : state) {
        if (!exchange(client, request)) state.SkipWithError("listing failed");
    }
    state.counters["requests_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Read1000SmallFiles(benchmark::State& state) {
    Service& s = service();
    test_support::RawClient client(s.port());
    // All requests are serialized before the timed loop, which leaves JSON building out of the
    // figures.
    std::vector<std::string> requests;
    for (int i = 0; i < kSmall; ++i) {
        requests.push_back(s.post(
            "/fs/read",
            base::json::Value::object({{"workDir", s.work_dir()}, {"path", "small/" + std::to_string(i) + ".md"}})));
    }
    for (auto _ : state) {
        for (const auto& request : requests)
            if (!exchange(client, request)) state.SkipWithError("read failed");
    }
    // One iteration is a pass over all the files, so 5 iterations count as 5,000 requests; the
    // threads' counts are summed.
    state.counters["requests_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSmall, benchmark::Counter::kIsRate);
}

}  // namespace

// Wall time is needed because the work happens in the server's process, which this process's CPU
// time would miss.
BENCHMARK(BM_ListFolderOf10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK(BM_Read1000SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

BENCHMARK_MAIN();
