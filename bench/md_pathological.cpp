// Pathological Markdown: for each input shape, the time at size n and at 4n and their ratio
// (about 4 when the time is linear) for our event parser, the full render (markdown_to_html)
// and cmark-gfm (parse and HTML render with its table/strikethrough/tasklist/footnote
// extensions). Rounds take turns between the three and between n and 4n; the median of each is
// printed. Usage: bench_md_pathological [--scale X] [--rounds N] [--cap SECONDS] [--only INPUT]
// [--without CONTENDER]. A contender whose warm-up at a smaller size already takes over cap/16
// (default cap 5 s) is left out ("-") from that size on; a run at 4n over the cap is not repeated.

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
        // The nesting that real notes might reach: 2,500 and 10,000 levels.
        {"\"- \" repeated, 2,500 levels", 5000, [](std::size_t n) { return repeat("- ", n / 2) + "a\n"; }},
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

// Median seconds of each contender at n and at 4n; a negative time marks one left out.
struct Timings {
    std::vector<double> small, large;
};

// Each contender first runs once untimed at n/16, n/4 and n (a warm-up that also finds the ones
// too slow to time: a step over cap/16 leaves the contender out from the next size on). Then the
// rounds take turns: in each, every contender runs at n and at 4n, the order turning from round
// to round, so both sizes see the same state of the machine and of the heap.
Timings time_all(const Shape& shape, std::size_t n, int rounds, double cap, const std::vector<bool>& without) {
    const std::string small = shape.make(n);
    const std::string large = shape.make(4 * n);
    std::vector<bool> run_small(kCount), run_large(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        if (without[i]) continue;
        bool fast = true;
        for (std::size_t part : {std::size_t{16}, std::size_t{4}}) {
            if (seconds(kContenders[i], shape.make(n / part)) > cap / 16) {
                fast = false;
                break;
            }
        }
        run_small[i] = fast;
        run_large[i] = fast && seconds(kContenders[i], small) <= cap / 16;
    }
    std::vector<std::vector<double>> t1(kCount), t4(kCount);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < kCount; ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(round)) % kCount;
            if (run_small[i]) t1[i].push_back(seconds(kContenders[i], small));
            if (run_large[i]) {
                t4[i].push_back(seconds(kContenders[i], large));
                if (t4[i].back() > cap) run_large[i] = false;
            }
        }
    }
    Timings out;
    for (std::size_t i = 0; i < kCount; ++i) {
        out.small.push_back(t1[i].empty() ? -1 : median(t1[i]));
        out.large.push_back(t4[i].empty() ? -1 : median(t4[i]));
    }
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
    int rounds = 7;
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
        const Timings t = time_all(shape, n, rounds, cap, without);
        std::printf("| %s | %zu KB |", shape.name, shape.make(n).size() / 1024);
        for (std::size_t i = 0; i < kCount; ++i) {
            if (t.large[i] < 0) {
                std::printf(" %s | - | - |", cell(t.small[i]).c_str());
            } else {
                std::printf(" %s | %s | %.1f |", cell(t.small[i]).c_str(), cell(t.large[i]).c_str(),
                            t.large[i] / t.small[i]);
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
