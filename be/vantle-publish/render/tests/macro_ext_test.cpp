/*
 * Tests the macro blocks that notes carry as fenced code: tables of contents, file includes and
 * the CSV tables made from included files. Most tests write notes into a site, render Markdown
 * through the post serialisation and compare pieces of the HTML. A block that fails does not fail
 * the render, so its error is read from the captured log; every render clears that log first, and
 * failures() therefore speaks of the latest render alone. Size limits and CSV details are checked
 * by calling the include functions directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "media_support.hpp"
#include "render/macro_ext/include.hpp"
#include "vantle_publish_core/render/post_content.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

namespace vantle_publish_core::render::macro_ext {
namespace {

using base::json::Value;

// Notes under content/, rendered as the post serialisation renders them: with a host
// configuration whose folder is the note's own.
class Macros : public ::testing::Test {
protected:
    void write(const std::string& rel, const std::string& text) { site.dir.write("content/" + rel, text); }

    std::string render(const std::string& markdown, bool with_host = true, const std::string& note = "notes/p.md") {
        log.clear();
        // Left empty when with_host is false, which is how a test renders with macros switched
        // off.
        std::optional<util::MacroHostConfig> host;
        if (with_host) {
            // For "notes/p.md" this is "notes", so a source such as `a.md` is looked up beside the
            // note.
            const std::string folder = std::filesystem::path(note).parent_path().string();
            host = util::MacroHostConfig{site.content(folder), util::MacroProfile::Filesystem};
            host->max_includes = max_includes;
        }
        auto options = post_content::build_fs_dom_opts(*site.engine, ::vexa::Args(),
                                                       [&](util::ContentOptions& o) { o.macro_host_config = host; });
        EXPECT_TRUE(options);
        vantle_markdown::MdRenderOptions md;
        // The note goes in with a leading slash, the form in which the include errors quote it, as
        // in "/notes/self.md".
        auto html = post_content::render_post_content_html(site.engine, "/" + note, markdown, ::vexa::Args(), md,
                                                           *options, std::nullopt, 0);
        EXPECT_TRUE(html) << html.error().display_chain();
        // An empty string lets the caller go on to its own checks; the expectation above has
        // already marked the test as failed.
        return html ? *html : "";
    }

    // The error texts of the blocks that failed in the last render.
    std::vector<std::string> failures() const {
        std::vector<std::string> out;
        for (const auto& e : log.events()) {
            // The text must equal the logged message exactly. If the two drift apart this list is
            // always empty, and checks that expect no failure would pass without testing anything.
            if (e.message != "macro: block render failed, keeping original fenced block") continue;
            // Takes everything after "error=" to the end of the fields, so the error has to be the
            // last field logged.
            out.push_back(e.fields.substr(e.fields.find("error=") + 6));
        }
        return out;
    }

    std::string include(const std::string& args) { return render("```yaml macro/include\n" + args + "\n```\n"); }

    test::MediaSite site;
    test_log::Capture log;
    // Read at each render, so a test can lower it in between; gtest builds a new fixture for each
    // test, which brings back 64.
    std::uint32_t max_includes = 64;
};

const std::string kHeadings = "# One\n\n## Two\n\n### Three\n\n#### Four\n\n";

TEST_F(Macros, TableOfContents) {
    // The list for a block that sets no level: it stops at the third heading level, so "Four" from
    // kHeadings is missing.
    const std::string ul3 =
        "<div class=\"md-toc\"><ul>\n<li><a href=\"#one\">One</a>\n<ul>\n<li><a href=\"#two\">Two</a>\n<ul>\n"
        "<li><a href=\"#three\">Three</a></li>\n</ul>\n</li>\n</ul>\n</li>\n</ul>\n</div>";
    // Level 0 keeps the wrapper but lists nothing, and a YAML null (`~`) counts as no level. The
    // json block passes only because its body is empty; with a body the same format is refused in
    // the next test. A doubled `macro/` prefix is accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"```macro/toc\n```\n", ul3},
        {"```macro/toc\nlevel: 1\n```\n",
         "<div class=\"md-toc\"><ul>\n<li><a href=\"#one\">One</a></li>\n</ul>\n</div>"},
        {"```macro/toc\nlevel: 0\n```\n", "<div class=\"md-toc\"></div>"},
        {"```json macro/toc\n```\n", ul3},
        {"```yml macro/macro/toc\nlevel: ~\n```\n", ul3},
    };
    for (const auto& [block, toc] : cases) {
        const std::string html = render(kHeadings + block);
        EXPECT_NE(html.find(toc), std::string::npos) << block << html;
        EXPECT_TRUE(failures().empty()) << block;
    }
    EXPECT_NE(render("text\n\n```macro/toc\n```\n").find("<div class=\"md-toc\"></div>"), std::string::npos);
    // The shallowest heading is the first level; headings that includes bring in are not listed.
    write("notes/more.md", "# Included\n");
    const std::string html =
        render("```macro/toc\n```\n\n## Two\n\n### Three\n\n```macro/include\nsource: more.md\n```\n");
    // "Two" is a second-level heading but opens the outermost list, because nothing shallower
    // stands in the note.
    EXPECT_NE(html.find("<div class=\"md-toc\"><ul>\n<li><a href=\"#two\">Two</a>\n<ul>\n<li><a href=\"#three\">Three"),
              std::string::npos)
        << html;
    // The table comes first on the page and has no div inside it, so the text up to the first
    // closing div is the whole table. The cut is needed because "Included" does occur further
    // down.
    const std::string toc = html.substr(0, html.find("</div>"));
    EXPECT_EQ(toc.find("Included"), std::string::npos) << html;
    // The included heading is rendered with its anchor link, but its h1 carries no id.
    EXPECT_NE(html.find("<h1>Included<a class=\"heading-anchor\""), std::string::npos) << html;
}

TEST_F(Macros, BlocksThatFailStayAsWritten) {
    // Messages are compared as prefixes, so details from the parser may follow them. The last two
    // cases show that level must be a whole number of zero or more.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"```json macro/toc\nlevel: 1\n```\n", "macro: unsupported body format `json`, expected yaml"},
        {"```macro/tocx\n```\n", "macro: unknown macro `tocx`"},
        {"```macro/toc\n- 1\n```\n", "macro: YAML body must be a mapping"},
        {"```macro/toc\nlevel: [\n```\n", "macro: parse YAML body failed"},
        {"```macro/toc\nlevel: -1\n```\n", "macro/toc: invalid args"},
        {"```macro/toc\nlevel: 1.5\n```\n", "macro/toc: invalid args"},
    };
    for (const auto& [block, message] : cases) {
        const std::string html = render(kHeadings + block);
        EXPECT_NE(html.find("<pre><code"), std::string::npos) << block;
        // A refused block must leave no part of a table next to the code it falls back to.
        EXPECT_EQ(html.find("md-toc"), std::string::npos) << block;
        const auto errors = failures();
        // Has to be an ASSERT: errors[0] is read next and would be out of bounds on an empty list.
        ASSERT_EQ(errors.size(), 1u) << block;
        EXPECT_TRUE(errors[0].starts_with(message)) << errors[0];
    }
    // Without a host configuration no block is touched.
    const std::string html = render(kHeadings + "```macro/toc\n```\n", false);
    // The untouched block keeps its info string in data-meta, and nothing is logged because no
    // macro was tried.
    EXPECT_NE(html.find("data-meta=\"macro/toc\""), std::string::npos) << html;
    EXPECT_TRUE(failures().empty());
}

TEST_F(Macros, IncludeSources) {
    write("shared/a.md", "from *shared*\n");
    // Shares its file name with shared/a.md but not its text, so the output tells which folder a
    // source was resolved against.
    write("notes/a.md", "from *notes*\n");
    write("notes/t.txt", "a < b & c\nnext\n");
    write("notes/data.CSV", "a,b\n1,2\n");
    // Despite its text this file lies directly in content/. It is outside the note's folder only,
    // and `../outside.md` is accepted below.
    write("outside.md", "not in root\n");
    // Written beside content/, not under it, so each route to this file must be refused.
    site.dir.write("elsewhere/secret.md", "secret\n");
    std::filesystem::create_symlink(site.dir / "elsewhere/secret.md", site.dir / "content/notes/link.md");
    std::filesystem::create_directory_symlink(site.dir / "elsewhere", site.dir / "content/notes/far");
    // A relative link target is resolved from the link's own folder: content/notes/../shared/a.md,
    // which is still under content/.
    std::filesystem::create_symlink("../shared/a.md", site.dir / "content/notes/inside.md");
    // A leading slash starts at content/, other paths at the note's folder, and `file` works in
    // place of `source`. The extension picks the treatment regardless of case (data.CSV) unless
    // `as` overrides it, as when a.md is shown plain with its asterisks. The tbody is absent from
    // what csv_table_html returns; HTML parsing puts it around bare rows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"source: /shared/a.md", "<p>from <em>shared</em></p>"},
        {"source: a.md", "<p>from <em>notes</em></p>"},
        {"file: ../shared/a.md", "<p>from <em>shared</em></p>"},
        {"source: ../outside.md", "<p>not in root</p>"},
        {"source: inside.md", "<p>from <em>shared</em></p>"},  // a link that stays inside
        {"source: t.txt", "a &lt; b &amp; c\nnext\n"},
        {"source: a.md\nas: plain", "from *notes*\n"},
        {"source: data.CSV",
         "<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td></tr></tbody></table>"},
    };
    for (const auto& [args, out] : cases) {
        const std::string html = include(args);
        EXPECT_NE(html.find(out), std::string::npos) << args << "\n" << html;
        EXPECT_TRUE(failures().empty()) << args << ": " << (failures().empty() ? "" : failures()[0]);
    }
    // Each entry fails for one reason: no known extension, missing, doubled or blank source, an
    // unknown `as`, an absent file, or a target outside content/. The path
    // `../../elsewhere/secret.md` climbs from content/notes to a file that exists, so it is
    // refused for its place and not for being absent.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"source: README", "macro/include: unknown file extension for source `readme`"},
        {"as: md", "macro/include: invalid YAML args"},
        {"source: a.md\nfile: a.md", "macro/include: invalid YAML args"},
        {"source: a.md\nas: html", "macro/include: invalid YAML args"},
        {"source: 3", "macro/include: source is required"},
        {"source: ' '\nas: plain", "macro/include: source is required"},
        {"source: missing.md", "macro/include: file not found: " + site.content("notes") + "/missing.md"},
        {"source: ../../elsewhere/secret.md", "macro/include: file must be under content root"},
        {"source: link.md", "macro/include: file must be under content root"},
        {"source: far/secret.md", "macro/include: file must be under content root"},
        {"source: /../elsewhere/secret.md", "macro/include: file must be under content root"},
    };
    for (const auto& [args, message] : refused) {
        const std::string html = include(args);
        EXPECT_NE(html.find("data-meta=\"macro/include\""), std::string::npos) << args;
        // Looks for the rendered paragraph, since the bare word "secret" also occurs in the file
        // names of the blocks that stay on the page.
        EXPECT_EQ(html.find("<p>secret</p>"), std::string::npos) << args;
        const auto errors = failures();
        ASSERT_EQ(errors.size(), 1u) << args;
        EXPECT_TRUE(errors[0].starts_with(message)) << errors[0];
    }
}

TEST_F(Macros, IncludeCycles) {
    // One self-include: eight nested copies, the innermost block refused at the depth limit.
    write("notes/self.md", "copy\n\n```macro/include\nsource: self.md\n```\n");
    // The Markdown passed in holds just the block, not the "copy" line, so each paragraph counted
    // below comes from an include.
    std::string html = render("```macro/include\nsource: self.md\n```\n", true, "notes/self.md");
    std::size_t copies = 0;
    for (auto at = html.find("<p>copy</p>"); at != std::string::npos; at = html.find("<p>copy</p>", at + 1)) ++copies;
    EXPECT_EQ(copies, 8u);
    auto errors = failures();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "macro/include: max recursion depth 8 exceeded at /notes/self.md");

    // Two self-includes would double at every level; the render's budget stops them.
    write("notes/twice.md",
          "copy\n\n```macro/include\nsource: twice.md\n```\n\n```macro/include\nsource: twice.md\n```\n");
    // The depth limit of 8 alone would still allow 1 + 2 + 4 + ... + 128 = 255 copies. A budget of
    // 20 for the whole render ends it far sooner.
    max_includes = 20;
    html = render("```macro/include\nsource: twice.md\n```\n", true, "notes/twice.md");
    copies = 0;
    for (auto at = html.find("<p>copy</p>"); at != std::string::npos; at = html.find("<p>copy</p>", at + 1)) ++copies;
    EXPECT_EQ(copies, 20u);
    errors = failures();
    ASSERT_FALSE(errors.empty());
    // Earlier entries can be refusals by the depth limit, so only the last one is compared.
    EXPECT_EQ(errors.back(), "macro/include: this render already made its 20 includes, at /notes/twice.md");
}

TEST_F(Macros, IncludeSizesAndFileKinds) {
    write("notes/big.txt", std::string(3000, 'x'));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. A plain
    // open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(site.content("notes/pipe.txt").c_str(), 0600), 0);
    // The name has a known extension, so the include gets past that check and has to fail on the
    // directory itself.
    std::filesystem::create_directories(site.content("notes/dir.md"));
    const auto budget_of = [&](std::uint64_t bytes) {
        util::MacroHostConfig host{site.content("notes"), util::MacroProfile::Filesystem};
        host.max_include_bytes = bytes;
        return host;
    };
    IncludeBudget budget{64, 5000};
    // The context points at the budget, so successive calls with it draw on the same remaining
    // bytes.
    MacroRenderCtx ctx{budget_of(5000), site.engine, "/notes/p.md", {}, ::vexa::Args(), nullptr, 0, &budget};
    const base::json::Object big{{"source", Value("big.txt")}};
    // 3000 bytes out for 3000 in shows that plain text gets no wrapper. The call leaves 5000 -
    // 3000 = 2000 bytes, and the same file no longer fits the second time.
    EXPECT_EQ(render_include_html(ctx, big)->size(), 3000u);
    EXPECT_EQ(budget.bytes_left, 2000u);
    auto over = render_include_html(ctx, big);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "macro/include: " + site.content("notes/big.txt") +
                                          " has 3000 bytes, more than the 2000 left to this render's includes");
    for (const char* name : {"pipe.txt", "dir.md"}) {
        auto odd = render_include_html(ctx, base::json::Object{{"source", Value(name)}});
        ASSERT_FALSE(odd) << name;
        EXPECT_EQ(odd.error().message(), "macro/include: read failed: " + site.content(std::string("notes/") + name));
    }
}

TEST_F(Macros, IncludeAsCode) {
    write("notes/c.yaml", "a: <b>\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"source: c.yaml\nas: code\ncode_lang: yaml", "<pre><code class=\"language-yaml\">a: &lt;b&gt;\n</code></pre>"},
        {"source: c.yaml\nas: code", "<pre><code>a: &lt;b&gt;\n</code></pre>"},
    };
    for (const auto& [args, out] : cases) {
        const std::string html = include(args);
        EXPECT_NE(html.find(out), std::string::npos) << args << "\n" << html;
        EXPECT_TRUE(failures().empty()) << args;
    }
    config::ThemeConfig theme;
    theme.config = base::json::Object{{"code_highlight", Value(base::json::Object{{"server", Value(true)}})}};
    // Comes after the plain cases because it changes the engine that later renders in this test
    // use.
    site.engine->set_theme_config(std::move(theme));
    const std::string html = include("source: c.yaml\nas: code\ncode_lang: yaml");
    EXPECT_NE(html.find("<pre><code class=\"syn-code language-yaml\"><span"), std::string::npos) << html;
    // In highlighted output a span follows the opening code tag, so the raw text directly after it
    // would mean that highlighting was skipped.
    EXPECT_EQ(html.find("language-yaml\">a:"), std::string::npos) << html;
}

TEST(IncludeCsv, Tables) {
    // Empty optionals stand for arguments that the block leaves out.
    const auto args = [](std::optional<bool> header, std::optional<std::string> merge,
                         std::optional<std::string> delim) {
        IncludeArgs a;
        a.table_header = header;
        a.table_merge = std::move(merge);
        a.csv_delimiter = std::move(delim);
        return a;
    };
    const std::string merged = "h1 ; h2\n<b>x</b>;y\n-;z\n";
    // An empty delimiter falls back to the comma, so `a;b` stays one cell, while ";;" splits at a
    // single semicolon. Blanks around a field are dropped: "h1 ; h2" gives h1 and h2. A cell equal
    // to the merge mark disappears and the cell above grows by a row, so "-,-,d" leaves only d in
    // its row; without a merge mark "-" is ordinary text.
    const std::vector<std::tuple<std::string, IncludeArgs, std::string>> cases = {
        {"a,b\n1,2\n", args({}, {}, {}), "<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td></tr></table>"},
        {"a;b\n1;2\n", args(true, {}, ""), "<table><tr><th>a;b</th></tr><tr><td>1;2</td></tr></table>"},
        {merged, args(true, "-", ";;"),
         "<table><tr><th>h1</th><th>h2</th></tr><tr><td rowspan=2 valign=\"middle\">&lt;b&gt;x&lt;/b&gt;</td>"
         "<td>y</td></tr><tr><td>z</td></tr></table>"},
        {merged, args(false, {}, ";"),
         "<table><tr><td>h1</td><td>h2</td></tr><tr><td>&lt;b&gt;x&lt;/b&gt;</td><td>y</td></tr>"
         "<tr><td>-</td><td>z</td></tr></table>"},
        {"a,b,c\n-,-,d\n", args({}, "-", {}),
         "<table><tr><td rowspan=2 valign=\"middle\">a</td><td rowspan=2 valign=\"middle\">b</td><td>c</td></tr>"
         "<tr><td>d</td></tr></table>"},
    };
    for (const auto& [csv, a, html] : cases) {
        auto out = csv_table_html(csv, a);
        ASSERT_TRUE(out) << csv;
        EXPECT_EQ(*out, html) << csv;
    }
    // The first record sets the width. The short message names the problem, and only the chain
    // adds the line and the two field counts.
    auto uneven = csv_table_html("a,b\n1,2,3\n", args({}, {}, {}));
    ASSERT_FALSE(uneven);
    EXPECT_EQ(uneven.error().message(), "macro/include: invalid csv row");
    EXPECT_EQ(uneven.error().display_chain(),
              "macro/include: invalid csv row: record at line 2 has 3 fields, the first has 2");
}

}  // namespace
}  // namespace vantle_publish_core::render::macro_ext
