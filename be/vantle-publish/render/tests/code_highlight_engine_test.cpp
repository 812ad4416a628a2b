/*
 * Checks syntax highlighting on a publish engine, with a grammar package found under the site's
 * work folder and with the built-in grammars alone. The single-block function and the step over a
 * whole document are run on the same engine, which holds one highlighter for both.
 */
#include "render/code_highlight/engine_step.hpp"

#include <gtest/gtest.h>

#include "base/html/parse.hpp"
#include "support/temp_dir.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"

namespace {

namespace ch = vantle_publish_core::render::code_highlight;
using ch::CodeHighlightEngine;

}  // namespace

TEST(CodeHighlightOnEngine, StepAndBlockHighlighterShareOneEngineWithTheSitesPackages) {
    test_support::TempDir work;
    // The package is laid out as already fetched: an index naming it, then a "name-version" folder
    // with its manifest and grammar. The highlighting expected below comes from these files.
    const std::string cache = "__vantle/cache/vnkp-packages/highlight/";
    work.write(
        cache + "index.json",
        R"({"abi":"vnkp-highlight-syntax-v1","packages":[{"lang":"tiny","version":"1.0.0","download_urls":["http://127.0.0.1:9/x"]}]})");
    work.write(
        cache + "tiny-1.0.0/manifest.json",
        R"({"name":"tiny","version":"1.0.0","abi":"vnkp-highlight-syntax-v1","syntax_file":"tiny.sublime-syntax"})");
    work.write(cache + "tiny-1.0.0/tiny.sublime-syntax",
               "name: Tiny\nscope: source.tiny\nfile_extensions: [tiny]\ncontexts:\n  main:\n"
               "    - match: '\\bword\\b'\n      scope: keyword.tiny\n");
    vantle_publish_core::site::SiteConfig site;
    site.work_dir = work.str() + "/";
    vantle_publish_core::engine::PublishEngine engine(
        nullptr, nullptr, std::make_shared<const vantle_publish_core::site::SiteConfig>(site));

    // Scopes turn into classes part by part: source.tiny wraps the whole text as "syn-source
    // syn-tiny", and keyword.tiny wraps just the matched word inside it.
    EXPECT_EQ(ch::highlight_code_block_inner(engine, "tiny", "a word"),
              "<span class=\"syn-source syn-tiny\">a <span class=\"syn-keyword syn-tiny\">word</span></span>");
    EXPECT_EQ(ch::highlight_code_block_inner(engine, "nosuchlang", "a"), std::nullopt);

    auto doc = base::html::parse_fragment(
        "<pre><code class=\"language-tiny\">word</code></pre>"
        "<pre><code class=\"language-nosuchlang\">word</code></pre>");
    // A block in an unknown language does not fail the step; it keeps its markup, while the
    // highlighted one also gains the class syn-code.
    EXPECT_TRUE(ch::process_code_highlight_on_doc(doc, engine).has_value());
    EXPECT_EQ(vantle_markdown::fragment_to_html(doc),
              "<pre><code class=\"syn-code language-tiny\"><span class=\"syn-source syn-tiny\"><span "
              "class=\"syn-keyword syn-tiny\">word</span></span></code></pre>"
              "<pre><code class=\"language-nosuchlang\">word</code></pre>");

    // The factory passed here would give a null pointer, so getting a non-null `held` back shows
    // that the existing engine is returned and not replaced.
    const auto held = ch::code_highlight_engine_of(engine);
    EXPECT_EQ(engine.code_highlight_engine([] { return std::shared_ptr<CodeHighlightEngine>(); }), held);
}

// With a default site configuration, js still gets its number class, but the tiny package of the
// test above is unknown.
TEST(CodeHighlightOnEngine, ASiteWithoutWorkFolderHighlightsBuiltInGrammarsOnly) {
    vantle_publish_core::engine::PublishEngine engine(nullptr, nullptr,
                                                      std::make_shared<const vantle_publish_core::site::SiteConfig>());
    const auto js = ch::highlight_code_block_inner(engine, "js", "let a = 1;");
    ASSERT_TRUE(js);
    EXPECT_NE(js->find("syn-numeric"), std::string::npos);
    EXPECT_EQ(ch::highlight_code_block_inner(engine, "tiny", "word"), std::nullopt);
}
