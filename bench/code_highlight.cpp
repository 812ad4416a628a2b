// Highlighting speed: 5,000-line JavaScript, Python and Rust files through the grammar engine
// (result cache off) beside Pygments' HTML formatter (bench/code_highlight_pygments.py) on the same
// files, rounds alternating, median ratio printed; then the cost of a cache hit, the engine's
// creation time and the resident memory once the three grammars are in use.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/html/parse.hpp"
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"

namespace ch = vantle_publish_core::render::code_highlight;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int lines_per_file = 5000;

// The text starts right after the opening parenthesis and ends in a line feed, so the block is 20
// full lines and 250 copies fill a file exactly. make_file needs that final line feed.
const char* js_block = R"(import { readFile } from "node:fs/promises";
// Loads the settings and merges the defaults.
export async function loadSettings(path, defaults = {}) {
  const text = await readFile(path, "utf8");
  const parsed = JSON.parse(text);
  for (const [key, value] of Object.entries(defaults)) {
    if (!(key in parsed)) parsed[key] = value;
  }
  return { ...parsed, loadedAt: Date.now(), retries: 3 * 2 };
}
/* A small class with a getter,
   a static field and a template string. */
class Counter {
  static #instances = 0;
  constructor(start = 0) { this.value = start; Counter.#instances++; }
  get label() { return `counter ${this.value} of ${Counter.#instances}`; }
  add(n) { this.value += n; return this; }
}
const re = /^[a-z]+\d*$/i;
let total = [1, 2, 3.5, 0x1f].map((n) => n * 2).filter(Boolean).reduce((a, b) => a + b, 0);
)";

const char* py_block = R"(import os
from dataclasses import dataclass, field


@dataclass
class Entry:
    """One row of the table, with its tags."""
    name: str
    size: int = 0
    tags: list[str] = field(default_factory=list)

    def label(self) -> str:
        # Name and size, padded.
        return f"{self.name:<20} {self.size:>8d}"


def scan(root, pattern=r"\.md$", limit=1_000):
    found = []
    for dirpath, _dirs, files in os.walk(root):
        for name in files:
            if name.endswith(".md") and len(found) < limit:
                found.append(Entry(name, os.path.getsize(os.path.join(dirpath, name)), ["note"]))
    return sorted(found, key=lambda e: (e.size, e.name))
)";

// In a raw string the backslashes of the last line stay as written, so the highlighter sees Rust
// escapes inside a string literal.
const char* rs_block = R"(use std::collections::HashMap;

/// A word counter over borrowed text.
#[derive(Debug, Default, Clone)]
pub struct Counter<'a> {
    words: HashMap<&'a str, usize>,
    total: u64,
}

impl<'a> Counter<'a> {
    pub fn add(&mut self, text: &'a str) -> &mut Self {
        for word in text.split_whitespace() {
            *self.words.entry(word).or_insert(0) += 1;
            self.total += 1;
        }
        self
    }

    // The most frequent words first.
    pub fn top(&self, n: usize) -> Vec<(&'a str, usize)> {
        let mut all: Vec<_> = self.words.iter().map(|(w, c)| (*w, *c)).collect();
        all.sort_by(|a, b| b.1.cmp(&a.1).then(a.0.cmp(b.0)));
        all.truncate(n);
        all
    }
}
const LIMIT: f64 = 2.5e3;
static GREETING: &str = "hello, \"world\"\n";
)";

// Repeats the block up to exactly lines_per_file lines, cutting the last copy where needed: the 23
// Python lines fit 217 times (4,991 lines), and 9 lines of another copy follow.
std::string make_file(const char* block) {
    std::string out;
    int lines = 0;
    for (int copy = 0; lines < lines_per_file; ++copy) {
        std::string_view text(block);
        while (!text.empty() && lines < lines_per_file) {
            // The line keeps its line feed. Without one, find gives npos, npos + 1 wraps to 0, and
            // the loop would count empty lines without moving on.
            const std::size_t nl = text.find('\n');
            std::string line(text.substr(0, nl + 1));
            // Each copy names things a little differently, as a real file would.
            if (auto p = line.find("Counter"); p != std::string::npos && copy % 3 == 1) {
                line.replace(p, 7, "Tally" + std::to_string(copy));
            }
            out += line;
            ++lines;
            text.remove_prefix(nl + 1);
        }
    }
    return out;
}

// The list must not be empty. An even count gives the mean of the middle two: 1, 3, 5, 9 gives 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The zeros stand until a peer line is parsed, and a rate of 0 tells the caller that the round
// gave no measurement.
struct PeerRound {
    double lines_per_second = 0;
    std::size_t bytes = 0;
};

// Runs the peer through the shell and reads one line of its output. The paths are in single quotes
// so that spaces survive, so they must not contain a single quote themselves. A missing
// interpreter or package prints no such line, which leaves the rate at 0.
PeerRound pygments_round(const std::filesystem::path& file, const char* lexer, double seconds,
                         const std::filesystem::path& out) {
    const auto script = std::filesystem::path(QUILLO_BENCH_DIR) / "code_highlight_pygments.py";
    const std::string command = "python3 '" + script.string() + "' '" + file.string() + "' " + lexer + " " +
                                std::to_string(seconds) + " '" + out.string() + "' 2>/dev/null";
    PeerRound round;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[256];
        if (std::fgets(buf, sizeof buf, pipe)) {
            std::sscanf(buf, "lines_per_second=%lf bytes=%zu", &round.lines_per_second, &round.bytes);
        }
        ::pclose(pipe);
    }
    return round;
}

// Text of the markup, tags dropped and entities decoded, for comparing with the input.
std::string text_of(const std::string& html) {
    auto dom = base::html::parse_fragment("<pre>" + html + "</pre>");
    return dom.text_content(dom.root());
}

// Reads the Linux status file, whose line looks like "VmRSS: 12345 kB"; stol skips the leading
// blanks and stops before the unit. Gives -1 where the line is absent.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "quillo-bench-code-highlight";
    std::filesystem::create_directories(dir);
    // Creation is timed before any highlighting, since grammars are read on first use and that
    // cost would otherwise be counted here.
    const auto created = Clock::now();
    ch::SyntaxSet set = ch::SyntaxSet::with_builtin(ch::builtin_grammar_dir());
    const double creation_ms = std::chrono::duration<double, std::milli>(Clock::now() - created).count();

    struct Language {
        const char* token;
        const char* lexer;
        const char* block;
    } languages[] = {
        {"javascript", "javascript", js_block}, {"python", "python", py_block}, {"rust", "rust", rs_block}};
    constexpr int rounds = 7;
    constexpr double seconds = 1.0;
    std::printf("%-11s %14s %10s %14s %10s %7s\n", "language", "ours lines/s", "ours MB/s", "pygments l/s", "pyg MB/s",
                "ratio");
    for (const Language& lang : languages) {
        const std::string code = make_file(lang.block);
        const auto file = dir / (std::string(lang.token) + ".txt");
        std::ofstream(file, std::ios::binary) << code;
        const auto id = set.find_by_token(lang.token);
        // This untimed call loads the grammar ahead of the rounds, and its markup must give back
        // the input exactly, so lost or doubled text ends the run before any speed is printed.
        auto first = set.highlight_html(*id, code);
        if (!first || text_of(*first) != code) {
            std::printf("%s: our markup does not hold the input text\n", lang.token);
            return 1;
        }
        std::vector<double> ratios, ours_rates, theirs_rates;
        for (int round = 0; round < rounds; ++round) {
            int count = 0;
            const auto start = Clock::now();
            // Runs whole calls until a second has passed. The elapsed time is read again
            // afterwards, so the overrun of the last call counts: 40 calls in 1.02 s are 200,000
            // lines, or about 196,078 lines/s.
            while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
                auto out = set.highlight_html(*id, code);
                if (!out) {
                    return 1;
                }
                ++count;
            }
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const double ours = count * lines_per_file / elapsed;
            const auto peer_out = dir / (std::string(lang.token) + ".pygments.html");
            const PeerRound theirs = pygments_round(file, lang.lexer, seconds, peer_out);
            // Without a peer, our rate for this round is printed and the language's rounds end. If
            // this happens in the first round, ratios is empty and the table row is skipped, but
            // the next language still runs.
            if (theirs.lines_per_second == 0) {
                std::printf("%s: %.0f lines/s; pygments not available (bash scripts/setup.sh --bench)\n", lang.token,
                            ours);
                break;
            }
            std::ifstream peer_in(peer_out, std::ios::binary);
            const std::string peer_html((std::istreambuf_iterator<char>(peer_in)), {});
            // Pygments' wrapper adds one line feed after the code.
            if (peer_html.size() != theirs.bytes || text_of(peer_html) != code + "\n") {
                std::printf("%s: pygments' markup does not hold the input text\n", lang.token);
                return 1;
            }
            ours_rates.push_back(ours);
            theirs_rates.push_back(theirs.lines_per_second);
            ratios.push_back(ours / theirs.lines_per_second);
        }
        if (ratios.empty()) {
            continue;
        }
        // Both sides read the same file, so one bytes-per-line figure converts both rates to MB/s.
        const double bytes_per_line = static_cast<double>(code.size()) / lines_per_file;
        const double ours = median(ours_rates), theirs = median(theirs_rates);
        std::printf("%-11s %14.0f %10.2f %14.0f %10.2f %7.2f\n", lang.token, ours, ours * bytes_per_line / 1e6, theirs,
                    theirs * bytes_per_line / 1e6, median(ratios));
    }
    std::printf("(medians over %d interleaved rounds of %.0f s each; ratio = ours / pygments)\n", rounds, seconds);

    ch::CodeHighlightEngine engine;
    // The block is plain ASCII, so cutting at 2,000 bytes cannot split a character, though it may
    // end in the middle of a line.
    const std::string block = make_file(js_block).substr(0, 2000);
    // The first call fills the result cache; the loop then repeats the same token and text, so it
    // times lookups and not highlighting.
    engine.highlight_for_html_with("js", block);
    constexpr int hits = 200000;
    const auto start = Clock::now();
    for (int i = 0; i < hits; ++i) {
        if (!engine.highlight_for_html_with("js", block)) {
            return 1;
        }
    }
    const double hit_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / hits;
    std::printf("cache hit (2,000-byte block): %.2f us\n", hit_us);
    std::printf("engine creation (syntax set of %zu grammars, none read yet): %.2f ms\n", set.size(), creation_ms);
    // Read while both the set and the engine are alive, so the figure is for the whole process,
    // including the engine's own grammar and cache.
    std::printf("resident memory with the three grammars in use: %.1f MiB\n", rss_kib() / 1024.0);
    // The early returns above leave the folder behind. A later run copes with that, since
    // create_directories accepts an existing folder and opening the input file for writing
    // truncates it.
    std::filesystem::remove_all(dir);
}
