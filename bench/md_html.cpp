// Note rendering: markdown_to_html with default options next to cmark-gfm rendering the same
// text to HTML (table, strikethrough, tasklist and autolink extensions, footnotes), over three
// corpora: generated notes, the Markdown documentation installed under /usr/share/doc, and the
// CommonMark examples joined into one note, 200 times. Rounds alternate the two sides; the median ratio of
// each corpus is printed. `--peak-memory` renders one 50 MB note in a child process per side
// and prints the peak resident size of each.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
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

using Renderer = std::string (*)(std::string_view);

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
    // Peer answers: both sides render the same lists, tables and quotes.
    std::size_t ours_tags[3] = {}, cmark_tags[3] = {};
    timed_pass(corpus, render_ours, ours_tags);
    timed_pass(corpus, render_cmark_gfm, cmark_tags);
    std::vector<double> ours, cmark, ratio;
    for (int r = 0; r < rounds; ++r) {
        const bool ours_first = r % 2 == 0;
        double a = 0, b = 0;
        if (ours_first) {
            a = timed_pass(corpus, render_ours, nullptr);
            b = timed_pass(corpus, render_cmark_gfm, nullptr);
        } else {
            b = timed_pass(corpus, render_cmark_gfm, nullptr);
            a = timed_pass(corpus, render_ours, nullptr);
        }
        ours.push_back(a);
        cmark.push_back(b);
        ratio.push_back(b / a);
    }
    const double mb = static_cast<double>(total_bytes(corpus)) / 1e6;
    std::printf(
        "%-22s %8.2f MB %6zu notes | ours %7.1f MB/s | cmark-gfm %7.1f MB/s | speed ratio %.2f | "
        "li/table/quote ours %zu/%zu/%zu cmark-gfm %zu/%zu/%zu\n",
        name, mb, corpus.size(), mb / median(ours), mb / median(cmark), median(ratio), ours_tags[0], ours_tags[1],
        ours_tags[2], cmark_tags[0], cmark_tags[1], cmark_tags[2]);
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

}  // namespace

int main(int argc, char** argv) {
    cmark_gfm_core_extensions_ensure_registered();
    int rounds = 7;
    bool memory = false;
    std::string only;  // one corpus by the start of its name
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak-memory") == 0) memory = true;
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--corpus=", 9) == 0) only = argv[i] + 9;
    }
    if (memory) {
        const long ours = peak_memory_kb(render_ours);
        const long cmark = peak_memory_kb(render_cmark_gfm);
        std::printf("peak memory, one 50 MB note: markdown_to_html %.0f MB, cmark-gfm %.0f MB (ratio %.2f)\n",
                    static_cast<double>(ours) / 1024, static_cast<double>(cmark) / 1024,
                    static_cast<double>(ours) / static_cast<double>(cmark));
        return ours < 0 || cmark < 0 ? 1 : 0;
    }
    std::printf("%d rounds, sides alternating; speed ratio = cmark-gfm time / markdown_to_html time (median)\n",
                rounds);
    auto wanted = [&](std::string_view name) { return only.empty() || name.starts_with(only); };
    if (wanted("generated")) compare("generated notes", generated_corpus(), rounds);
    if (wanted("documentation")) {
        const Corpus docs = docs_corpus();
        if (docs.empty()) {
            std::printf("%-22s none found under /usr/share/doc\n", "documentation");
        } else {
            compare("documentation", docs, rounds);
        }
    }
    if (wanted("examples")) compare("examples x200", examples_corpus(), rounds);
    return 0;
}
