// The editor preview render (UTF-16 source ranges, lines and hashes on every element) next to
// cmark-gfm with source positions (table, strikethrough, tasklist and footnote extensions) on the
// same generated notes of 100 KB, 1 MB and 4 MB. Rounds take turns between the sides; the median
// of each side is printed as MB/s with the ratio, and the growth from 1 MB to 4 MB (linear: at most
// 5 times the time). The plain render (default options and a wiki-link resolver, as page rendering
// calls it) is printed beside them, and the peak resident size of a child process rendering the
// 4 MB note once per side: the preview's table and line index may add at most 24 bytes per input
// byte to the plain render's peak.
// Usage: bench_md_preview [--rounds=N]

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "md_corpora.hpp"
#include "render/render.hpp"
#include "vantle_markdown/render.hpp"

namespace {

std::size_t render_preview(const std::string& text) {
    auto out = vnkn_serve::md::render::render_markdown_html(text, std::nullopt, false);
    if (!out) {
        std::fprintf(stderr, "preview render failed: %s\n", out.error().display_chain().c_str());
        std::abort();
    }
    return out->html.size();
}

// The same pipeline with default options: no source positions, no private-zone pass. Wiki links
// resolve, as page rendering resolves them; without a resolver the render fails at the first.
std::size_t render_plain(const std::string& text) {
    vantle_markdown::MdRenderOptions options;
    options.inner_link_handler =
        [](std::string_view target) -> std::expected<std::optional<vantle_markdown::InnerLinkResolution>,
                                                     vantle_markdown::inner_link::InnerLinkResolveError> {
        return vantle_markdown::InnerLinkResolution{"/notes/" + std::string(target), std::nullopt, std::nullopt};
    };
    auto html = vantle_markdown::markdown_to_html(text, options);
    if (!html) {
        std::fprintf(stderr, "plain render failed: %s\n", html.error().display_chain().c_str());
        std::abort();
    }
    return html->size();
}

std::size_t render_cmark_sourcepos(const std::string& text) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE);
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html =
        cmark_render_html(doc, CMARK_OPT_SOURCEPOS | CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    const std::size_t size = std::strlen(html);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return size;
}

template <class F>
double seconds_of(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    volatile std::size_t sink = f();
    (void)sink;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Medians {
    double ours;
    double peer;
    double plain;
};

Medians measure(const std::string& text, int rounds) {
    std::vector<double> ours, peer, plain;
    for (int r = 0; r < rounds; ++r) {
        plain.push_back(seconds_of([&] { return render_plain(text); }));
        if (r % 2 == 0) {
            ours.push_back(seconds_of([&] { return render_preview(text); }));
            peer.push_back(seconds_of([&] { return render_cmark_sourcepos(text); }));
        } else {
            peer.push_back(seconds_of([&] { return render_cmark_sourcepos(text); }));
            ours.push_back(seconds_of([&] { return render_preview(text); }));
        }
    }
    return {md_corpora::median(ours), md_corpora::median(peer), md_corpora::median(plain)};
}

// Peak resident size (KB) of a child that renders `text` once: what the render adds to the
// process that holds the note.
template <class F>
long peak_memory_kb(const std::string& text, F&& render) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(render(text) == 0 ? 1 : 0);
    int status = 0;
    struct rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

struct Peaks {
    long preview_kb;
    long plain_kb;
    long peer_kb;
};

Peaks peaks(const std::string& text) {
    return {peak_memory_kb(text, render_preview), peak_memory_kb(text, render_plain),
            peak_memory_kb(text, render_cmark_sourcepos)};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::atoi(argv[i] + 9);
    }
    cmark_gfm_core_extensions_ensure_registered();
    // Before any round, so that no child starts with the heap the rounds leave behind.
    const Peaks peak = peaks(md_corpora::generated_note(std::size_t{4} << 20, 7));
    if (peak.preview_kb < 0 || peak.plain_kb < 0 || peak.peer_kb < 0) return 1;
    double at_1mb = 0, plain_at_1mb = 0;
    for (const std::size_t size : {std::size_t{100} * 1024, std::size_t{1} << 20, std::size_t{4} << 20}) {
        const std::string text = md_corpora::generated_note(size, 7);
        const Medians m = measure(text, rounds);
        const double mb = static_cast<double>(text.size()) / 1e6;
        std::printf("%8zu bytes  preview %7.1f MB/s  cmark-gfm --sourcepos %7.1f MB/s  ratio %.2f (goal >= 0.8)\n",
                    text.size(), mb / m.ours, mb / m.peer, m.peer / m.ours);
        std::printf("%8s        plain render %7.1f MB/s\n", "", mb / m.plain);
        if (size == (std::size_t{1} << 20)) {
            at_1mb = m.ours;
            plain_at_1mb = m.plain;
        }
        if (size == (std::size_t{4} << 20)) {
            std::printf("4 MB takes %.2f times the 1 MB render (linear: at most 5); plain render %.2f times\n",
                        m.ours / at_1mb, m.plain / plain_at_1mb);
            std::printf(
                "peak memory, 4 MB note: preview %.0f MB, plain render %.0f MB, cmark-gfm --sourcepos %.0f MB; "
                "the preview adds %.1f bytes per input byte (goal <= 24)\n",
                static_cast<double>(peak.preview_kb) / 1024, static_cast<double>(peak.plain_kb) / 1024,
                static_cast<double>(peak.peer_kb) / 1024,
                static_cast<double>(peak.preview_kb - peak.plain_kb) * 1024 / static_cast<double>(text.size()));
        }
    }
}
