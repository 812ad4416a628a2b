// parse_markdown_post over generated notes (front matter, headings, links, attribute groups,
// code) beside cmark-gfm parsing and rendering the same notes to HTML, in the same run.
// Rounds take turns; the ratio is cmark-gfm time / parse_markdown_post time (median of rounds).

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "md_corpora.hpp"
#include "vantle_publish_core/post_parse.hpp"

namespace {

// The text of a generated note depends only on its number, and both parsers read the same 10,000
// notes from one vector. parse_ours and render_cmark share a signature, so timed can run either
// through a function pointer. They count results only when given a Totals: a first untimed pass
// checks that every note got through both, and the timed passes hand in null. The cmark extensions
// have to be registered before render_cmark runs, because it looks them up by name.
std::string note(int i) {
    const std::string k = std::to_string(i);
    std::string s = "---\ntitle: Note " + k + "\ndate: 2024-03-0" + std::to_string(1 + i % 9) +
                    " 10:00\ntags: [bench/t" + std::to_string(i % 7) + ", misc]\nweight: " + std::to_string(i % 5) +
                    "\n---\n\n# Note " + k + "\n\n";
    for (int j = 0; j < 3; ++j) {
        const std::string n = k + "-" + std::to_string(j);
        s += "## Part " + n + " {#p" + n + " .wide}\n\n";
        s += "{.lead key=value} A paragraph with *emphasis*, **strong** text, `code`, a [link](https://example.com/" +
             n + "), a [[Wiki " + n + "]] link, an ![image](img/" + n + ".png \"T\") and [a file](files/" + n +
             ".pdf).\nIt goes on over a second line so the text has a realistic length.\n\n";
        s += "- item one\n- item [[two|Two]]\n  - nested\n\n";
        s += "```js\nconst card = {\"src\": \"$media:clip" + n + ".mp4\"};\n```\n\n";
    }
    return s;
}

// Both sides count ok; parse_ours alone fills resources and links, and render_cmark alone fills
// html_bytes.
struct Totals {
    std::size_t ok = 0, resources = 0, links = 0, html_bytes = 0;
};

void parse_ours(const std::vector<std::string>& notes, Totals* totals) {
    vantle_publish_core::post_parse::MarkdownPostInput in;
    in.time_zone = base::time::Zone::utc();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        in.source = notes[i];
        in.logical_path = "/bench/n" + std::to_string(i) + ".md";
        in.default_title = "n";
        auto post = vantle_publish_core::post_parse::parse_markdown_post(in);
        // A note that fails to parse is just not counted, which the comparison of ok with the
        // number of notes in main then catches.
        if (totals && post) {
            ++totals->ok;
            totals->resources += post->content_resources.size();
            totals->links += post->outgoing_links.size();
        }
    }
}

void render_cmark(const std::vector<std::string>& notes, Totals* totals) {
    for (const std::string& text : notes) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES);
        for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
            // The look-up gives null for a name that is not registered, and that extension is then
            // left out.
            if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
                cmark_parser_attach_syntax_extension(parser, ext);
            }
        }
        cmark_parser_feed(parser, text.data(), text.size());
        cmark_node* doc = cmark_parser_finish(parser);
        // The extension list belongs to the parser, so the parser has to outlive the rendering and
        // is freed last, after the HTML and the node tree.
        char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
        if (totals) {
            ++totals->ok;
            totals->html_bytes += std::strlen(html);
        }
        std::free(html);
        cmark_node_free(doc);
        cmark_parser_free(parser);
    }
}

// Returns the seconds for one pass over all notes; the null Totals keeps the counting and the
// strlen over the HTML out of the time.
double timed(void (*fn)(const std::vector<std::string>&, Totals*), const std::vector<std::string>& notes) {
    const auto t0 = std::chrono::steady_clock::now();
    fn(notes, nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    cmark_gfm_core_extensions_ensure_registered();
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    std::vector<std::string> notes;
    for (int i = 0; i < 10000; ++i) notes.push_back(note(i));
    // In millions of bytes, so dividing it by a median time in seconds gives MB/s.
    const double mb = static_cast<double>(md_corpora::total_bytes(notes)) / 1e6;

    Totals ours, peer;
    parse_ours(notes, &ours);
    render_cmark(notes, &peer);
    // Checks that each side handled every note and that some HTML came out; the two outputs
    // themselves are not compared with each other.
    if (ours.ok != notes.size() || peer.ok != notes.size() || peer.html_bytes == 0) {
        std::printf("answers differ: %zu posts, %zu pages\n", ours.ok, peer.ok);
        return 1;
    }
    std::vector<double> t_ours, t_peer, ratio;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        // The side that runs first changes each round, so warm caches and allocator state do not
        // favour the same one throughout.
        if (r % 2 == 0) {
            a = timed(parse_ours, notes);
            b = timed(render_cmark, notes);
        } else {
            b = timed(render_cmark, notes);
            a = timed(parse_ours, notes);
        }
        t_ours.push_back(a);
        t_peer.push_back(b);
        // Above 1 means parse_markdown_post was quicker: 2.0 s for cmark-gfm against 0.5 s gives
        // 4.
        ratio.push_back(b / a);
    }
    std::printf("%d rounds, %zu notes, %.2f MB; %zu resources, %zu wiki links; cmark-gfm HTML %zu bytes\n", rounds,
                notes.size(), mb, ours.resources, ours.links, peer.html_bytes);
    std::printf(
        "parse_markdown_post %.1f MB/s | cmark-gfm parse+render %.1f MB/s | ratio (cmark-gfm time / ours) %.2f\n",
        mb / md_corpora::median(t_ours), mb / md_corpora::median(t_peer), md_corpora::median(ratio));
    return 0;
}
