/*
 * Pins the exact text of the errors for inner links that have no target or several. An error is
 * built as one of two variants, may have source names added to its raw target, and is then turned
 * into a user message, a debug form or a general error, all from the same stored fields.
 */
#include "vantle_markdown/inner_link.hpp"

#include <gtest/gtest.h>

namespace vantle_markdown::inner_link {
namespace {

TEST(InnerLinkError, UnresolvedMessage) {
    auto e = InnerLinkResolveError::unresolved("notes/a", "no document with slug `a`\ntried: path");
    EXPECT_EQ(e.format_message(),
              "inner link unresolved: `[[notes/a]]`\nno document with slug `a`\ntried: path\n"
              "hint: use an explicit path (`[[./...]]`, `[[/path.md]]`) or verify the target exists");
    // An empty detail still takes up its line, so a blank line stands between the headline and the
    // hint.
    auto empty = InnerLinkResolveError::unresolved("x", "");
    EXPECT_EQ(empty.format_message(),
              "inner link unresolved: `[[x]]`\n\nhint: use an explicit path (`[[./...]]`, `[[/path.md]]`) or verify "
              "the target exists");
}

TEST(InnerLinkError, AmbiguousMessage) {
    // Candidates are listed in the order given, and a missing title or url is shown as "-".
    InnerLinkResolveError e(InnerLinkResolveError::Ambiguous{
        "intro",
        InnerLinkMatchKind::Title,
        {{"a/intro.md", "Intro", "/a/intro/"}, {"b/intro.md", std::nullopt, std::nullopt}}});
    EXPECT_EQ(e.format_message(),
              "inner link ambiguous: `[[intro]]`\n"
              "matched by title (case-insensitive), 2 candidates:\n"
              "  - `a/intro.md` title=\"Intro\" url=/a/intro/\n"
              "  - `b/intro.md` title=\"-\" url=-\n"
              "\n"
              "hint: use an explicit link such as `[[./path/]]` or `[[section/doc/file]]`");
    // With no candidates the count reads 0 and the blank line before the hint stays.
    InnerLinkResolveError none(InnerLinkResolveError::Ambiguous{"x", InnerLinkMatchKind::PathSuffix, {}});
    EXPECT_EQ(none.format_message(),
              "inner link ambiguous: `[[x]]`\nmatched by path suffix, 0 candidates:\n\n"
              "hint: use an explicit link such as `[[./path/]]` or `[[section/doc/file]]`");
}

TEST(InnerLinkError, SourceGoesIntoTheHeadline) {
    // Each call appends to the raw target, so chained sources add up in call order and show inside
    // the double brackets of the headline.
    auto e = InnerLinkResolveError::unresolved("a", "d").with_source("posts/one.md").with_source("two.md");
    EXPECT_EQ(e.raw(), "a (in `posts/one.md`) (in `two.md`)");
    std::string msg = e.format_message();
    EXPECT_EQ(msg.substr(0, msg.find('\n')), "inner link unresolved: `[[a (in `posts/one.md`) (in `two.md`)]]`");
    auto amb =
        InnerLinkResolveError(InnerLinkResolveError::Ambiguous{"b", InnerLinkMatchKind::Slug, {}}).with_source("s.md");
    msg = amb.format_message();
    EXPECT_EQ(msg.substr(0, msg.find('\n')), "inner link ambiguous: `[[b (in `s.md`)]]`");
    // The general error carries the whole formatted message, with the hint, not just the headline.
    EXPECT_EQ(amb.to_error().message(), msg);
}

TEST(InnerLinkError, DebugForms) {
    // The debug form escapes the newline in the detail, so it stays on one line.
    EXPECT_EQ(InnerLinkResolveError::unresolved("a", "b\n").debug(), "Unresolved { raw: \"a\", detail: \"b\\n\" }");
    InnerLinkResolveError e(
        InnerLinkResolveError::Ambiguous{"x", InnerLinkMatchKind::Slug, {{"p", "T", std::nullopt}}});
    EXPECT_EQ(e.debug(),
              "Ambiguous { raw: \"x\", match_kind: Slug, candidates: [InnerLinkCandidate { logical_path: \"p\", title: "
              "Some(\"T\"), url: None }] }");
    // The display form is lower case, unlike the variant name that the debug form prints.
    EXPECT_EQ(display(InnerLinkMatchKind::Slug), "slug");
}

}  // namespace
}  // namespace vantle_markdown::inner_link
