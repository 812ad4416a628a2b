// The template Markdown filter (CommonMark with strikethrough) over a 100 KB note beside
// cmark-gfm with its strikethrough extension rendering the same note; both outputs must be
// equal. Rounds alternate the two sides; rates and the median ratio are printed.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "md_corpora.hpp"
#include "tpls/vexa/filters.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Registration must come before the lookup by name, and repeating it on each call is harmless. The
// caller owns the HTML buffer and the tree. The extension list passed to the renderer belongs to
// the parser, so the parser is freed only after rendering.
std::string render_cmark_gfm(std::string_view text) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("strikethrough"));
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    std::string out(html);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return out;
}

// Gives the filter the plain function signature that rate takes, so both sides are called through
// the same kind of pointer.
std::string render_ours(std::string_view text) { return tpls::vexa::FuncMarkdownHtml::to_html(text); }

// Renders per second over about `seconds`.
double rate(std::string (*render)(std::string_view), const std::string& note, double seconds) {
    int count = 0;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    // The clock is checked only between renders, so the last one may run past the limit. The final
    // division reads the clock again to count that overrun: 3 renders ending at 0.6 s give 5 per
    // second, not 6.
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        bytes += render(note).size();
        ++count;
    }
    // Using the summed output sizes keeps the renders from being optimized away.
    if (bytes == 0) std::abort();
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const std::string note = md_corpora::generated_note(100 * 1024, 7);
    // Speeds are compared only once both sides are known to produce the same bytes for this note.
    const std::string ours = render_ours(note), theirs = render_cmark_gfm(note);
    if (ours != theirs) {
        // Stops at the first differing byte, or at the end of the shorter output when it is a
        // prefix of the other; that side then prints as empty.
        std::size_t at = 0;
        while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
        std::fprintf(stderr, "outputs differ at byte %zu:\nours:  %.120s\ncmark: %.120s\n", at, ours.c_str() + at,
                     theirs.c_str() + at);
        return 1;
    }
    constexpr int rounds = 7;
    std::vector<double> our_rates, their_rates, ratios;
    for (int r = 0; r < rounds; ++r) {
        double a = 0, b = 0;
        if (r % 2 == 0) {
            a = rate(render_ours, note, 0.5);
            b = rate(render_cmark_gfm, note, 0.5);
        } else {
            b = rate(render_cmark_gfm, note, 0.5);
            a = rate(render_ours, note, 0.5);
        }
        our_rates.push_back(a);
        their_rates.push_back(b);
        // Dividing within a round compares two runs made close together, so slow drift in machine
        // speed largely cancels out.
        ratios.push_back(a / b);
    }
    // Input megabytes per render: a rate of 500 renders per second on a 0.1 MB note prints as 50
    // MB/s.
    const double mb = static_cast<double>(note.size()) / 1e6;
    std::printf("Markdown filter over a %.0f KB note (same HTML both sides)\n", note.size() / 1024.0);
    std::printf("ours (md_to_html)  %8.1f MB/s\n", md_corpora::median(our_rates) * mb);
    std::printf("cmark-gfm          %8.1f MB/s\n", md_corpora::median(their_rates) * mb);
    std::printf("ratio ours / cmark-gfm: %.2f (median over %d interleaved rounds)\n", md_corpora::median(ratios),
                rounds);
}
