// Search and replace of a running `quillo httpd` over loopback, beside their peers in the same
// run, rounds taking turns, medians (pin the run with taskset: the service and the peers then
// use the same processors, and each its own defaults of threads):
// - the batch search and the stream of hits over 2,500 and 10,000 generated notes (12 and 50 MB),
//   a literal and a regex, each answer read whole, beside `rg --json` (`-F` for the literal)
//   with the same pattern, hit counts compared (goal: at least rg's rate);
// - the readable domain over the same notes, in MB/s;
// - replace-all over 1,000 of the notes beside `sed -i -E` on the same files and `sync` (goal: at
//   least sed's rate); the notes are put back before each round, untimed, on both sides;
// - the pathological pattern (a+)+$ on n and 4n "a" and a "b", which fails at the engine's limits;
// - the service's resident size while a stream of every note's hits is read (flat: the queue
//   holds the search back).
// Usage: bench_find_routes [--rounds N] [--notes N] [--search-only] [--replace-only]: 7 rounds by
// default; --notes searches only the corpus of that many notes (2500 or 10000); --search-only leaves
// out the rows after the searches; --replace-only runs the replace row alone (over the same corpus).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "base/proc/proc.hpp"
#include "run_conditions.hpp"
#include "support/quillo_process.hpp"
#include "support/raw_http.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kReplaced = 1'000;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "find bench: %s\n", why.c_str());
    std::exit(1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A note of about 5 KB: words from a small vocabulary, a heading, a link and code in each
// paragraph, "quillon" in one paragraph of eight.
std::string note(std::mt19937& rng, int n) {
    static const char* words[] = {"lorem", "ipsum",  "dolor", "sit",   "amet",  "notes",  "garden", "river",
                                  "stone", "window", "paper", "light", "quill", "market", "signal", "bridge"};
    std::uniform_int_distribution<int> pick(0, 15);
    std::string md = "---\ntitle: Note " + std::to_string(n) + "\n---\n\n# Note " + std::to_string(n) + "\n\n";
    while (md.size() < 5000) {
        for (int w = 0; w < 12; ++w) {
            md += words[pick(rng)];
            md += ' ';
        }
        if (pick(rng) < 2) md += "quillon ";
        md += "see [the page](page-" + std::to_string(n) + ".md) and `code`.\n\n";
    }
    return md;
}

std::string slurp(const sfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    return 0;
}

struct Corpus {
    sfs::path root;
    std::size_t bytes = 0;
    int notes = 0;
    std::vector<std::string> originals;  // of the notes replaced
};

Corpus make_corpus(int notes) {
    std::string tmpl = (sfs::temp_directory_path() / "find-bench-XXXXXX").string();
    Corpus c;
    c.root = sfs::canonical(::mkdtemp(tmpl.data()));
    sfs::create_directories(c.root / "__vantle");
    std::mt19937 rng(7);
    for (int i = 0; i < notes; ++i) {
        const auto folder = c.root / ("f" + std::to_string(i / 500));
        sfs::create_directories(folder);
        const std::string text = note(rng, i);
        std::ofstream(folder / (std::to_string(i) + ".md"), std::ios::binary) << text;
        c.bytes += text.size();
        if (i < kReplaced) c.originals.push_back(text);
        c.notes = notes;
    }
    return c;
}

sfs::path note_path(const Corpus& c, int i) {
    return c.root / ("f" + std::to_string(i / 500)) / (std::to_string(i) + ".md");
}

void restore(const Corpus& c) {
    for (int i = 0; i < kReplaced; ++i) std::ofstream(note_path(c, i), std::ios::binary) << c.originals[i];
    ::sync();
}

class Service {
public:
    Service() : server_(std::vector<std::string>{"VNKN_LOG=", "NO_COLOR=1"}) {}
    std::uint16_t port() const { return server_.port(); }
    pid_t pid() { return server_.child().pid(); }
    std::string post(const std::string& route, const Value& body) const {
        auto r = base::http::post("http://127.0.0.1:" + std::to_string(port()) + "/api" + route, body.dump(),
                                  "application/json");
        if (!r || r->status != 200 || !r->body.starts_with(R"({"ok":true)"))
            die(route + ": " + (r ? r->body.substr(0, 300) : r.error().display_chain()));
        return std::move(r->body);
    }

private:
    test_support::ServerProcess server_;
};

// The hits of an answer, counted in its text as rg's are.
std::size_t our_hits(const std::string& answer) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = answer.find("\"matchedWords\":", at)) != std::string::npos; ++at) ++n;
    return n;
}

// rg's submatches in its JSON lines.
std::size_t rg_hits(const std::string& out) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = out.find("\"submatches\":[", at)) != std::string::npos;) {
        at += 14;
        const auto end = out.find("]", at);
        for (std::size_t m = out.find("{\"match\"", at); m < end; m = out.find("{\"match\"", m + 1)) ++n;
    }
    return n;
}

// A whole stream of "match" events, read until the service closes it.
std::string stream_answer(const Service& s, const std::string& body) {
    test_support::RawClient client(s.port());
    client.send(test_support::request("POST", "/api/find/sse",
                                      "Content-Type: application/json\r\nConnection: close\r\n", body));
    if (!client.closed_within(std::chrono::seconds(60))) die("stream did not end");
    return client.buffer();
}

void search_pair(Service& s, const Corpus& c, int rounds, const char* name, const std::string& keyword, bool regex,
                 bool stream) {
    const auto form = Value::object({{"workDir", c.root.string()},
                                     {"keyword", keyword},
                                     {"opts", Value::object({{"caseSensitive", true}, {"regex", regex}})}});
    const std::string body = form.dump();
    std::vector<std::string> argv{"rg", "--json", "-g", "*.md"};
    if (!regex) argv.push_back("-F");
    argv.push_back(keyword);
    argv.push_back(c.root.string());
    std::vector<double> ours, theirs, ratios;
    std::size_t our_count = 0, their_count = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Each side's answer is read whole within its time and its hits counted after it.
            const auto t0 = Clock::now();
            if ((side == 0) == (round % 2 == 0)) {
                const std::string answer = stream ? stream_answer(s, body) : s.post("/find", form);
                ours.push_back(ms_since(t0));
                our_count = our_hits(answer);
            } else {
                auto r = base::proc::run({.argv = argv});
                theirs.push_back(ms_since(t0));
                if (!r || !r->success()) die("rg failed");
                their_count = rg_hits(r->out);
            }
        }
        ratios.push_back(theirs.back() / ours.back());
    }
    if (our_count != their_count)
        die(std::string(name) + ": hits differ: " + std::to_string(our_count) + " vs rg " +
            std::to_string(their_count));
    const double mb = static_cast<double>(c.bytes) / 1e6;
    const double o = median(ours), t = median(theirs);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "  %-6s %-8s %6zu hits  ours %7.1f ms %6.1f MB/s  rg %7.1f ms %6.1f MB/s  ratio %.2f "
        "(rounds %.2f-%.2f; goal >= 1)\n",
        stream ? "stream" : "batch", name, our_count, o, mb / (o / 1000), t, mb / (t / 1000), t / o, *low, *high);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7, only_notes = 0;
    bool search_only = false, replace_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--search-only") == 0) search_only = true;
        if (std::strcmp(argv[i], "--replace-only") == 0) replace_only = true;
        if (i + 1 == argc) continue;
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--notes") == 0) only_notes = std::atoi(argv[i + 1]);
    }
    Service s;
    std::printf("Processors %s, load average %s at the start, %d rounds, medians\n",
                bench_support::processors_list().c_str(), bench_support::load_text().c_str(), rounds);
    const Corpus small = make_corpus(only_notes == 10'000 || replace_only ? 0 : 2'500);
    const Corpus c = make_corpus(only_notes == 2'500 ? 0 : 10'000);
    // The notes reach the disk before the rounds, so their write-back does not land in the first
    // rows' times.
    ::sync();
    for (const Corpus* corpus : {&small, &c}) {
        if (corpus->notes == 0 || replace_only) continue;
        std::printf("Find over %d notes, %.1f MB\n", corpus->notes, static_cast<double>(corpus->bytes) / 1e6);
        for (bool stream : {false, true}) {
            search_pair(s, *corpus, rounds, "literal", "quillon", false, stream);
            search_pair(s, *corpus, rounds, "regex", "qu[a-z]+on\\b", true, stream);
        }
    }
    sfs::remove_all(small.root);
    if (search_only || c.notes == 0) {
        sfs::remove_all(c.root);
        std::printf("Load average %s at the end\n", bench_support::load_text().c_str());
        return 0;
    }

    std::vector<double> readable;
    std::size_t readable_hits = 0;
    for (int round = 0; round < rounds && !replace_only; ++round) {
        const auto t0 = Clock::now();
        readable_hits = our_hits(s.post("/find", Value::object({{"workDir", c.root.string()},
                                                                {"keyword", "quillon"},
                                                                {"opts", Value::object({{"caseSensitive", true}})},
                                                                {"domain", "readable"}})));
        readable.push_back(ms_since(t0));
    }
    if (!replace_only)
        std::printf("  readable %7zu hits   ours %7.1f ms %7.1f MB/s\n", readable_hits, median(readable),
                static_cast<double>(c.bytes) / 1e6 / (median(readable) / 1000));

    // Replace-all over the first 1,000 notes.
    Value files = Value::array();
    std::vector<std::string> sed_argv{"sed", "-i", "-E", "s/quill(on)?/pen\\1/g"};
    std::size_t replaced_bytes = 0;
    for (int i = 0; i < kReplaced; ++i) {
        files.as_array().push_back(Value::object({{"path", sfs::relative(note_path(c, i), c.root).string()}}));
        sed_argv.push_back(note_path(c, i).string());
        replaced_bytes += c.originals[i].size();
    }
    const auto replace_form = Value::object({{"workDir", c.root.string()},
                                             {"keyword", "quill(on)?"},
                                             {"opts", Value::object({{"caseSensitive", true}, {"regex", true}})},
                                             {"replaced", "pen$1"},
                                             {"files", files}});
    std::vector<double> ours, theirs, ratios;
    std::string our_result, their_result;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            restore(c);
            const auto t0 = Clock::now();
            if ((side == 0) == (round % 2 == 0)) {
                s.post("/find/replace", replace_form);
                ours.push_back(ms_since(t0));
                our_result = slurp(note_path(c, kReplaced - 1));
            } else {
                auto r = base::proc::run({.argv = sed_argv});
                if (!r || !r->success()) die("sed failed");
                ::sync();
                theirs.push_back(ms_since(t0));
                their_result = slurp(note_path(c, kReplaced - 1));
            }
        }
        ratios.push_back(theirs.back() / ours.back());
    }
    if (our_result != their_result || our_result == c.originals[kReplaced - 1]) die("replace results differ");
    const double mb = static_cast<double>(replaced_bytes) / 1e6;
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "  replace  %5d files  ours %7.1f ms %7.1f MB/s   sed -i -E + sync %7.1f ms %7.1f MB/s   ratio %.2f "
        "(rounds %.2f-%.2f; goal >= 1)\n",
        kReplaced, median(ours), mb / (median(ours) / 1000), median(theirs), mb / (median(theirs) / 1000),
        median(theirs) / median(ours), *low, *high);
    restore(c);
    if (replace_only) {
        sfs::remove_all(c.root);
        std::printf("Load average %s at the end\n", bench_support::load_text().c_str());
        return 0;
    }

    // The pathological pattern fails at the engine's limits, whatever the length.
    for (std::size_t n : {std::size_t{20'000}, std::size_t{80'000}}) {
        std::ofstream(c.root / "hostile.txt", std::ios::binary) << std::string(n, 'a') + "b";
        std::vector<double> ms;
        for (int round = 0; round < rounds; ++round) {
            const auto t0 = Clock::now();
            auto r =
                base::http::post("http://127.0.0.1:" + std::to_string(s.port()) + "/api/find/replace",
                                 Value::object({{"workDir", c.root.string()},
                                                {"keyword", "(a+)+$"},
                                                {"opts", Value::object({{"regex", true}})},
                                                {"files", Value::array({Value::object({{"path", "hostile.txt"}})})}})
                                     .dump(),
                                 "application/json");
            ms.push_back(ms_since(t0));
            if (!r || r->status != 400 || r->body.find("\"regex\"") == std::string::npos) die("hostile pattern passed");
        }
        std::printf("  (a+)+$ on %6zu a and b: fails in %.1f ms\n", n, median(ms));
    }
    sfs::remove(c.root / "hostile.txt");

    // A stream of every note's hits: the service's resident size stays where it began.
    {
        test_support::RawClient client(s.port());
        const auto body = Value::object({{"workDir", c.root.string()}, {"keyword", "quillon"}}).dump();
        client.send(test_support::request("POST", "/api/find/sse",
                                          "Content-Type: application/json\r\nConnection: close\r\n", body));
        const std::size_t before = resident_kib(s.pid());
        std::size_t most = before, events = 0;
        for (std::size_t at = 0; events < static_cast<std::size_t>(c.notes); ++events) {
            if (!client.read_until("\n\n", std::chrono::seconds(30))) break;
            at = client.buffer().find("\n\n");
            client.buffer().erase(0, at + 2);
            if (events % 500 == 0) most = std::max(most, resident_kib(s.pid()));
        }
        std::printf("  stream   %7zu events, resident %zu KiB at its start, at most %zu KiB while read\n", events,
                    before, most);
    }
    sfs::remove_all(c.root);
    std::printf("Load average %s at the end\n", bench_support::load_text().c_str());
    return 0;
}
