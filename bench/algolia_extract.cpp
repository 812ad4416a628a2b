// Search records from exported pages: 1,000 generated pages of 20 to 200 KB (a site's head,
// navigation and footer around an article of headings, paragraphs with links and inline code,
// lists, tables, highlighted code blocks, quotes, accented and CJK text) turned into records by
// the push's extraction (`extract_content_from_file`: read, parse, select, text, chunking)
// beside BeautifulSoup doing the same with `select` and `get_text` over the same files
// (bench/algolia_extract_bs4.py), rounds taking turns, the records of both compared by digest;
// pages/s of both and the median ratio are printed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/utils/utils.hpp"
#include "extract.hpp"
#include "peer_json.hpp"
#include "peer_output.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kBench = "algolia_extract";
constexpr int kPages = 1000;
constexpr int kRounds = 7;

// A small deterministic generator, so every run sees the same site.
struct Lcg {
    std::uint64_t state;
    // The state wraps modulo 2^64, and the shift keeps its upper 31 bits, because the low bits of
    // such a generator repeat after short periods. Results therefore stay under 2^31.
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1, so n must not be 0; below(5) on a draw of 13 gives 3.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// The words go into the markup unescaped, so none may hold "<" or "&". The accented and CJK ones
// take several bytes per character in UTF-8, which makes byte sizes larger than character counts.
const std::vector<std::string> kWords = {
    "note",  "export", "search", "index", "page",   "record", "title",  "chunk",   "garden", "river",
    "léger", "crème",  "naïve",  "façade", "über",  "größe",  "数据",    "搜索",     "索引",     "页面",
    "de",    "the",    "and",    "of",     "to",    "a",      "in",     "for",     "with",   "on",
};

std::string sentence(Lcg& rng, int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i) out += ' ';
        out += kWords[rng.below(kWords.size())];
    }
    return out;
}

// Builds 3 to 7 sentences of 6 to 17 words. Draws 0 to 2 of five append an inline element, and 3
// and 4 leave the sentence plain, so about three in five carry nested markup whose text has to be
// joined back in order.
std::string paragraph(Lcg& rng) {
    std::string out = "<p>";
    const int parts = 3 + rng.below(5);
    for (int i = 0; i < parts; ++i) {
        out += sentence(rng, 6 + rng.below(12));
        switch (rng.below(5)) {
            case 0: out += " <a href=\"/posts/" + std::to_string(rng.below(900)) + "/\">" + sentence(rng, 2) + "</a>"; break;
            case 1: out += " <code>fn_" + std::to_string(rng.below(99)) + "()</code>"; break;
            case 2: out += " <em>" + sentence(rng, 3) + "</em> &amp; <strong>" + sentence(rng, 2) + "</strong>"; break;
            default: break;
        }
        out += ". ";
    }
    return out + "</p>\n";
}

// Builds 4 to 19 lines with nearly every token in its own span, which gives many small text nodes,
// and with escaped "&" and "<" that the extraction has to decode.
std::string code_block(Lcg& rng) {
    std::string out = "<pre class=\"code\"><code class=\"language-rust\">";
    const int lines = 4 + rng.below(16);
    for (int i = 0; i < lines; ++i) {
        out += "<span class=\"k\">let</span> <span class=\"v\">x" + std::to_string(i) +
               "</span> = <span class=\"f\">compute</span>(&amp;data[" + std::to_string(rng.below(64)) +
               "]) &lt;= <span class=\"n\">" + std::to_string(rng.below(10000)) + "</span>;\n";
    }
    return out + "</code></pre>\n";
}

std::string section(Lcg& rng, int n) {
    std::string out = "<h2 id=\"s" + std::to_string(n) + "\">" + sentence(rng, 4) + "</h2>\n";
    const int blocks = 2 + rng.below(4);
    for (int b = 0; b < blocks; ++b) {
        // Lists, tables, code and quotes each take one draw in six; paragraphs take the remaining
        // two.
        switch (rng.below(6)) {
            case 0: {
                out += "<ul>";
                // The item count k is drawn once in the loop's initialiser. Drawn in the
                // condition, it would change at each step and use up further numbers of the
                // sequence.
                for (int i = 0, k = 3 + rng.below(6); i < k; ++i) out += "<li>" + sentence(rng, 5 + rng.below(8)) + "</li>";
                out += "</ul>\n";
                break;
            }
            case 1: {
                out += "<table><thead><tr><th>name</th><th>value</th><th>note</th></tr></thead><tbody>";
                for (int i = 0, k = 3 + rng.below(8); i < k; ++i) {
                    out += "<tr><td>" + sentence(rng, 1) + "</td><td>" + std::to_string(rng.below(100000)) + "</td><td>" +
                           sentence(rng, 4) + "</td></tr>";
                }
                out += "</tbody></table>\n";
                break;
            }
            case 2: out += code_block(rng); break;
            case 3: out += "<blockquote>" + paragraph(rng) + "</blockquote>\n"; break;
            default: out += paragraph(rng); break;
        }
    }
    return out;
}

// The target is a lower bound on the page's bytes. Head and tail are built first so that their
// lengths count towards it.
std::string make_page(Lcg& rng, int index, std::size_t target) {
    std::string head = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Page " +
                       std::to_string(index) + ": " + sentence(rng, 4) +
                       "</title><link rel=\"stylesheet\" href=\"/assets/site.css\">"
                       "<script src=\"/assets/site.js\" defer></script></head>\n<body><header><nav>";
    for (int i = 0; i < 20; ++i) head += "<a href=\"/docs/" + std::to_string(i) + "/\">" + sentence(rng, 2) + "</a>";
    head += "</nav></header>\n<main><article class=\"markdown-body\"><h1>" + sentence(rng, 5) + "</h1>\n";
    const std::string tail = "</article></main>\n<footer><p>&copy; site &middot; " + sentence(rng, 3) +
                             "</p></footer><script>window.site={page:" + std::to_string(index) +
                             "};</script></body></html>\n";
    std::string body;
    // Whole sections are added until the sum reaches the target, so a page overshoots by less than
    // its last section, and no element is cut open.
    for (int n = 0; head.size() + body.size() + tail.size() < target; ++n) body += section(rng, n);
    return head + body + tail;
}

struct Site {
    std::vector<std::string> files;
    std::size_t bytes = 0;
};

Site make_site(const fs::path& dir) {
    // The fixed seed feeds one generator through all pages, so a changed draw in one page alters
    // every draw after it.
    Lcg rng{42};
    Site site;
    for (int i = 0; i < kPages; ++i) {
        const fs::path path = dir / ("posts/p" + std::to_string(i) + "/index.html");
        fs::create_directories(path.parent_path());
        // Ranges from 20,480 to 204,799 bytes.
        const std::size_t target = 20 * 1024 + rng.below(180 * 1024);
        const std::string html = make_page(rng, i, target);
        // The temporary stream closes at the end of the statement, so the page is written out
        // before anything reads it.
        std::ofstream(path, std::ios::binary) << html;
        site.files.push_back(path.string());
        site.bytes += html.size();
    }
    return site;
}

struct Ours {
    double pages_per_second;
    std::size_t records;
    std::string digest;
};

// Times the extraction alone: the results are kept in memory and hashed after the clock has
// stopped.
Ours run_ours(const Site& site) {
    std::vector<std::vector<vnkp_algolia::types::IndexDoc>> pages;
    // Reserving up front keeps regrowth of the outer list out of the timed loop.
    pages.reserve(site.files.size());
    const auto start = Clock::now();
    for (const auto& file : site.files) {
        auto docs = vnkp_algolia::extract::extract_content_from_file("https://site.test/", file, ".markdown-body",
                                                                     std::nullopt, std::nullopt, std::nullopt);
        if (!docs) bench_support::die(kBench, docs.error().display_chain());
        pages.push_back(std::move(*docs));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string digests;
    std::size_t records = 0;
    for (const auto& docs : pages) {
        // Title and contents each end in a zero byte, so "ab", "c" and "a", "bc" hash differently.
        // A page without records still counts, as an empty title. The peer has to build its digest
        // in the same way for the two to match.
        std::string page = (docs.empty() ? std::string() : docs.front().title) + '\0';
        for (const auto& doc : docs) page += doc.content + '\0';
        records += docs.size();
        // Joining one hash per page and hashing the result makes the final digest depend on page
        // order and page boundaries.
        digests += base::utils::sha256(page);
    }
    return {static_cast<double>(site.files.size()) / seconds, records, base::utils::sha256(digests)};
}

// Takes a copy, so the caller's order survives the sort. The list must not be empty; for seven
// rounds the result is element 3 of the sorted values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "quillo-bench-algolia-extract";
    // Clears what an interrupted run may have left, so the folder holds just the pages of this
    // site.
    fs::remove_all(dir);
    const Site site = make_site(dir);
    const fs::path list = dir / "pages.txt";
    {
        std::ofstream out(list, std::ios::binary);
        for (const auto& file : site.files) out << file << '\n';
    }
    const std::string script = std::string(QUILLO_BENCH_DIR) + "/algolia_extract_bs4.py";

    std::vector<double> ours, theirs, ratios;
    std::size_t records = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Ours mine = run_ours(site);
        // Debian's interpreter, which holds the python3-bs4 package.
        auto peer = bench_support::peer_json({"/usr/bin/python3", script, list.string()});
        if (!peer) bench_support::die(kBench, "the BeautifulSoup peer failed (is python3-bs4 installed?)");
        const auto* rate = peer->find("pages_per_second");
        const auto* digest = peer->find("digest");
        const auto* pages = peer->find("pages");
        // The page count is checked along with the fields, so a peer that skipped files cannot
        // enter a rate.
        if (!rate || !digest || !pages || !digest->is_string() || pages->as_u64() != site.files.size())
            bench_support::die(kBench, "unexpected peer answer: " + peer->dump());
        // A speed is recorded only after both sides produced the same records; a faster but
        // different result ends the benchmark.
        if (digest->as_string() != mine.digest)
            bench_support::die(kBench, "records differ: ours " + mine.digest + ", BeautifulSoup's " + digest->as_string());
        ours.push_back(mine.pages_per_second);
        theirs.push_back(rate->as_f64());
        // The ratio is taken within a round, where both sides ran close together, so a slow spell
        // of the machine weighs on both. The median of these ratios can differ from the ratio of
        // the two medians.
        ratios.push_back(mine.pages_per_second / rate->as_f64());
        records = mine.records;
    }
    std::printf("extracting %d pages (%.1f MB, %zu records, the same from both)\n", kPages,
                static_cast<double>(site.bytes) / 1e6, records);
    std::printf("%-34s %10s %10s\n", "", "pages/s", "MB/s");
    // The mean page size in units of 10^6 bytes turns pages/s into MB/s: at 0.11 MB a page, 500
    // pages/s are 55 MB/s.
    const double mb_per_page = static_cast<double>(site.bytes) / 1e6 / kPages;
    std::printf("%-34s %10.1f %10.1f\n", "ours (extract_content_from_file)", median(ours), median(ours) * mb_per_page);
    std::printf("%-34s %10.1f %10.1f\n", "BeautifulSoup (html.parser)", median(theirs), median(theirs) * mb_per_page);
    std::printf("ratio ours / BeautifulSoup: %.1f (median over %d interleaved rounds; goal >= 10)\n", median(ratios),
                kRounds);
    fs::remove_all(dir);
}
