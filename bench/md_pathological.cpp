// Pathological Markdown: for each input shape, the time at size n and at 4n and their ratio
// (about 4 when the time is linear) for our event parser, the full render (markdown_to_html)
// and cmark-gfm (parse and HTML render with its table/strikethrough/tasklist/footnote
// extensions). Rounds take turns between the three; the median of each is printed.
// Usage: bench_md_pathological [--scale X] [--rounds N] [--cap SECONDS] [--only INPUT] [--without CONTENDER]
// A run slower than the cap (default 5 s) at n is not repeated, and 4n is not tried.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "md_parser/parser.hpp"
#include "vantle_markdown/render.hpp"

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Input shapes: each makes a text of about `n` bytes.
struct Shape {
    const char* name;
    std::size_t n;  // size at scale 1
    std::function<std::string(std::size_t)> make;
};

std::vector<Shape> shapes() {
    return {
        {"nested >", 16 * 1024, [](std::size_t n) { return std::string(n, '>') + " a\n"; }},
        {"nested > then lazy lines", 64 * 1024,
         [](std::size_t n) { return std::string(n / 2, '>') + " a\n" + repeat("b\n", n / 4); }},
        {"nested lists, indented", 1024 * 1024,
         [](std::size_t n) {
             std::string s;
             for (std::size_t depth = 0; s.size() < n; ++depth) s += std::string(2 * depth, ' ') + "- a\n";
             return s;
         }},
        {"nested lists, one line", 256 * 1024, [](std::size_t n) { return repeat("1. ", n / 3) + "a\n"; }},
        {"\"- \" repeated", 256 * 1024, [](std::size_t n) { return repeat("- ", n / 2) + "a\n"; }},
        {"nested lists then blank lines", 256 * 1024,
         [](std::size_t n) { return repeat("- ", n / 4) + "a\n" + std::string(n / 2, '\n'); }},
        {"*a **a ... a** a*", 256 * 1024,
         [](std::size_t n) {
             const std::size_t k = n / 14;
             std::string s;
             for (std::size_t i = 0; i < k; ++i) s += i % 2 == 0 ? "*a " : "**a ";
             for (std::size_t i = k; i-- > 0;) s += i % 2 == 0 ? "a* " : "a** ";
             return s + "\n";
         }},
        {"<div> blocks", 256 * 1024, [](std::size_t n) { return repeat("<div>\n\ntext\n\n", n / 13); }},
        {"long table", 1024 * 1024,
         [](std::size_t n) { return "| a | b | c |\n|---|---|---|\n" + repeat("| 1 | *2* | `3` |\n", n / 19); }},
        {"[ repeated", 100 * 1000, [](std::size_t n) { return std::string(n, '['); }},
        {"one long line", 1024 * 1024,
         [](std::size_t n) { return repeat("word *em* [link](/u) `code` **strong** &amp; <b>x</b> ", n / 56); }},
    };
}

std::size_t parse_ours(const std::string& text) {
    md_parser::Parser parser(text, md_parser::Options::note_extensions());
    std::size_t n = 0;
    while (const md_parser::Event* ev = parser.next_event()) n += 1 + static_cast<std::size_t>(ev->kind);
    return n;
}

std::size_t render_ours(const std::string& text) {
    vantle_markdown::MdRenderOptions options;
    auto html = vantle_markdown::markdown_to_html(text, options);
    if (!html) std::abort();
    return html->size();
}

std::size_t render_cmark_gfm(const std::string& text) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE);
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html =
        cmark_render_html(doc, CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    std::size_t n = std::char_traits<char>::length(html);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return n;
}

struct Contender {
    const char* name;
    std::size_t (*run)(const std::string&);
};

constexpr Contender kContenders[] = {
    {"parser", parse_ours},
    {"render", render_ours},
    {"cmark-gfm", render_cmark_gfm},
};
constexpr std::size_t kCount = std::size(kContenders);

double seconds(const Contender& c, const std::string& text) {
    auto t0 = std::chrono::steady_clock::now();
    volatile std::size_t sink = c.run(text);
    (void)sink;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Median seconds of each contender on `text`; a negative time marks one left out.
std::vector<double> time_all(const std::string& text, int rounds, double cap, const std::vector<bool>& skip) {
    std::vector<std::vector<double>> times(kCount);
    std::vector<bool> slow(kCount, false);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < kCount; ++i) {
            if (skip[i] || slow[i]) continue;
            times[i].push_back(seconds(kContenders[i], text));
            if (times[i].back() > cap) slow[i] = true;
        }
    }
    std::vector<double> out(kCount);
    for (std::size_t i = 0; i < kCount; ++i) out[i] = skip[i] ? -1 : median(times[i]);
    return out;
}

std::string cell(double t) {
    char buf[32];
    if (t < 0) return "-";
    if (t < 1) {
        std::snprintf(buf, sizeof buf, "%.2f ms", t * 1e3);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f s", t);
    }
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1;
    int rounds = 5;
    double cap = 5;
    std::string only;
    std::vector<bool> without(kCount, false);
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view arg = argv[i];
        if (arg == "--scale")
            scale = std::atof(argv[i + 1]);
        else if (arg == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (arg == "--cap")
            cap = std::atof(argv[i + 1]);
        else if (arg == "--only")
            only = argv[i + 1];
        else if (arg == "--without") {
            for (std::size_t k = 0; k < kCount; ++k) {
                if (std::string_view(kContenders[k].name) == argv[i + 1]) without[k] = true;
            }
        }
    }
    cmark_gfm_core_extensions_ensure_registered();
    std::printf("| input | n | %s t(n) | t(4n) | ratio | %s t(n) | t(4n) | ratio | %s t(n) | t(4n) | ratio |\n",
                kContenders[0].name, kContenders[1].name, kContenders[2].name);
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Shape& shape : shapes()) {
        if (!only.empty() && only != shape.name) continue;
        const std::size_t n = static_cast<std::size_t>(static_cast<double>(shape.n) * scale);
        const std::string small = shape.make(n);
        const std::string large = shape.make(4 * n);
        std::vector<double> t1 = time_all(small, rounds, cap, without);
        std::vector<bool> skip(kCount);
        for (std::size_t i = 0; i < kCount; ++i) skip[i] = without[i] || t1[i] > cap;
        std::vector<double> t4 = time_all(large, rounds, cap, skip);
        std::printf("| %s | %zu KB |", shape.name, small.size() / 1024);
        for (std::size_t i = 0; i < kCount; ++i) {
            if (t4[i] < 0) {
                std::printf(" %s | - | - |", cell(t1[i]).c_str());
            } else {
                std::printf(" %s | %s | %.1f |", cell(t1[i]).c_str(), cell(t4[i]).c_str(), t4[i] / t1[i]);
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
