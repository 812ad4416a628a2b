// Note rendering: markdown_to_html with default options next to cmark-gfm (table, strikethrough,
// tasklist and autolink extensions, footnotes) and md4c-html (GitHub dialect with math spans and
// wiki links) rendering the same text to HTML, over three corpora: generated notes, the Markdown
// documentation installed under /usr/share/doc, and the CommonMark examples joined into one note,
// 200 times. Rounds take turns between the sides; the median ratio of each corpus is printed.
// `--peak-memory` renders one 50 MB note in a child process per side and prints the peak
// resident size of each. `--default-heap` runs under the C library's heap policy. `--dump=FILE`
// writes our HTML of every note of the chosen corpora to FILE and races nothing, so that a change
// can be checked to keep the output byte for byte. `--profile=SIDE` renders the chosen corpora with
// that side alone, round after round, and prints its time, for a profiler to see one side.
// Usage: bench_md_html [--rounds=N] [--corpus=NAME-PREFIX] [--default-heap] [--peak-memory] [--dump=FILE]
//                      [--profile=SIDE]

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c-html.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "heap_policy.hpp"
#include "md_corpora.hpp"
#include "vantle_markdown/render.hpp"

namespace {

using md_corpora::Corpus;
using md_corpora::docs_corpus;
using md_corpora::examples_corpus;
using md_corpora::generated_corpus;
using md_corpora::generated_note;
using md_corpora::median;
using md_corpora::total_bytes;

// Default options plus a wiki-link resolver, as page rendering calls it.
std::string render_ours(std::string_view text) {
    vantle_markdown::MdRenderOptions options;
    options.inner_link_handler =
        [](std::string_view target) -> std::expected<std::optional<vantle_markdown::InnerLinkResolution>,
                                                     vantle_markdown::inner_link::InnerLinkResolveError> {
        std::string url = "/notes/";
        url += target;
        return vantle_markdown::InnerLinkResolution{std::move(url), std::nullopt, std::nullopt};
    };
    auto html = vantle_markdown::markdown_to_html(text, options);
    if (!html) {
        std::fprintf(stderr, "markdown_to_html failed: %s\n", html.error().message().c_str());
        std::abort();
    }
    return std::move(*html);
}

std::string render_cmark_gfm(std::string_view text) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE);
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html =
        cmark_render_html(doc, CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    std::string out(html);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return out;
}

void append_md4c_output(const MD_CHAR* text, MD_SIZE size, void* out) {
    static_cast<std::string*>(out)->append(text, size);
}

std::string render_md4c(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    const unsigned flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS | MD_FLAG_WIKILINKS;
    if (md_html(text.data(), static_cast<MD_SIZE>(text.size()), append_md4c_output, &out, flags, 0) != 0) std::abort();
    return out;
}

using Renderer = std::string (*)(std::string_view);

struct Side {
    const char* name;
    Renderer render;
};

constexpr Side kSides[] = {{"ours", render_ours}, {"cmark-gfm", render_cmark_gfm}, {"md4c-html", render_md4c}};
constexpr std::size_t kSideCount = std::size(kSides);

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

// Seconds for one pass over the corpus; `tags` gathers a few element counts of the output.
double timed_pass(const Corpus& corpus, Renderer render, std::size_t tags[3]) {
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (const std::string& note : corpus) {
        const std::string html = render(note);
        bytes += html.size();
        if (tags != nullptr) {
            tags[0] += count(html, "<li");
            tags[1] += count(html, "<table");
            tags[2] += count(html, "<blockquote");
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (bytes == 0) std::abort();
    return s;
}

void compare(const char* name, const Corpus& corpus, int rounds) {
    // Peer answers: every side renders the same lists, tables and quotes.
    std::size_t tags[kSideCount][3] = {};
    for (std::size_t s = 0; s < kSideCount; ++s) timed_pass(corpus, kSides[s].render, tags[s]);
    std::vector<double> times[kSideCount];
    std::vector<double> vs_cmark, vs_md4c;
    for (int r = 0; r < rounds; ++r) {
        double t[kSideCount];
        // The order turns each round so that no side always runs after another one's frees.
        for (std::size_t k = 0; k < kSideCount; ++k) {
            const std::size_t s = (k + static_cast<std::size_t>(r)) % kSideCount;
            t[s] = timed_pass(corpus, kSides[s].render, nullptr);
            times[s].push_back(t[s]);
        }
        vs_cmark.push_back(t[1] / t[0]);
        vs_md4c.push_back(t[2] / t[0]);
    }
    const double mb = static_cast<double>(total_bytes(corpus)) / 1e6;
    std::printf("%-16s %7.2f MB %5zu notes | MB/s:", name, mb, corpus.size());
    for (std::size_t s = 0; s < kSideCount; ++s) std::printf(" %s %.1f", kSides[s].name, mb / median(times[s]));
    std::printf(" | ours/cmark-gfm %.2f, ours/md4c-html %.2f | li/table/quote:", median(vs_cmark), median(vs_md4c));
    for (std::size_t s = 0; s < kSideCount; ++s)
        std::printf(" %s %zu/%zu/%zu", kSides[s].name, tags[s][0], tags[s][1], tags[s][2]);
    std::printf("\n");
    std::fflush(stdout);
}

// Peak resident size (KB) of a child that builds a 50 MB note and renders it once.
long peak_memory_kb(Renderer render) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const std::string note = generated_note(50u * 1000 * 1000, 7);
        const std::string html = render(note);
        _exit(html.empty() ? 1 : 0);
    }
    int status = 0;
    struct rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// Our HTML of every note, each after a line naming its corpus and number.
void dump(const char* name, const Corpus& corpus, std::FILE* out) {
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string html = render_ours(corpus[i]);
        std::fprintf(out, "=== %s %zu\n", name, i);
        std::fwrite(html.data(), 1, html.size(), out);
    }
}

// `rounds` passes of one side over the corpus (none when it is empty), and their median time.
void profile(const char* name, const Corpus& corpus, const Side& side, int rounds) {
    if (corpus.empty()) return;
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) times.push_back(timed_pass(corpus, side.render, nullptr));
    const double mb = static_cast<double>(total_bytes(corpus)) / 1e6;
    std::printf("%-16s %s alone: %.1f MB/s (median of %d)\n", name, side.name, mb / median(times), rounds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    cmark_gfm_core_extensions_ensure_registered();
    int rounds = 7;
    bool memory = false;
    std::string only;  // one corpus by the start of its name
    std::string dump_path;
    std::string profiled;  // the one side run, for a profiler
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak-memory") == 0) memory = true;
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--corpus=", 9) == 0) only = argv[i] + 9;
        if (std::strncmp(argv[i], "--dump=", 7) == 0) dump_path = argv[i] + 7;
        if (std::strncmp(argv[i], "--profile=", 10) == 0) profiled = argv[i] + 10;
    }
    if (memory) {
        long peak[kSideCount];
        std::printf("peak memory, one 50 MB note, %s heap:", bench_heap::policy_name());
        for (std::size_t s = 0; s < kSideCount; ++s) {
            peak[s] = peak_memory_kb(kSides[s].render);
            std::printf(" %s %.0f MB", kSides[s].name, static_cast<double>(peak[s]) / 1024);
        }
        std::printf(" (ours/cmark-gfm %.2f)\n", static_cast<double>(peak[0]) / static_cast<double>(peak[1]));
        return std::find(std::begin(peak), std::end(peak), -1L) != std::end(peak) ? 1 : 0;
    }
    auto wanted = [&](std::string_view name) { return only.empty() || name.starts_with(only); };
    if (!dump_path.empty()) {
        std::FILE* out = std::fopen(dump_path.c_str(), "wb");
        if (out == nullptr) {
            std::perror(dump_path.c_str());
            return 1;
        }
        if (wanted("generated")) dump("generated", generated_corpus(), out);
        if (wanted("documentation")) dump("documentation", docs_corpus(), out);
        if (wanted("examples")) dump("examples", examples_corpus(), out);
        return std::fclose(out) == 0 ? 0 : 1;
    }
    if (!profiled.empty()) {
        const Side* side =
            std::find_if(std::begin(kSides), std::end(kSides), [&](const Side& s) { return profiled == s.name; });
        if (side == std::end(kSides)) {
            std::fprintf(stderr, "no side named %s\n", profiled.c_str());
            return 1;
        }
        if (wanted("generated")) profile("generated notes", generated_corpus(), *side, rounds);
        if (wanted("documentation")) profile("documentation", docs_corpus(), *side, rounds);
        if (wanted("examples")) profile("examples x200", examples_corpus(), *side, rounds);
        return 0;
    }
    std::printf("%d rounds, sides taking turns, %s heap; ratio = peer time / markdown_to_html time (median)\n", rounds,
                bench_heap::policy_name());
    if (wanted("generated")) compare("generated notes", generated_corpus(), rounds);
    if (wanted("documentation")) {
        const Corpus docs = docs_corpus();
        if (docs.empty()) {
            std::printf("%-16s none found under /usr/share/doc\n", "documentation");
        } else {
            compare("documentation", docs, rounds);
        }
    }
    if (wanted("examples")) compare("examples x200", examples_corpus(), rounds);
    return 0;
}
