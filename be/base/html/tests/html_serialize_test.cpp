/*
 * Checks how trees are written back to markup, and checks the shortcuts that predict that markup
 * without building a tree. The first kind compares fixed inputs, or trees built by hand, with the
 * expected text. The second kind first tries chosen cases, then joins random pieces and compares
 * whatever a shortcut accepts with the result of parsing and serialising the same input. Refused
 * inputs are skipped there, so each random loop ends with a minimum count that keeps it from
 * passing with nothing tested. The escaping tests hold the fast routines to a simple bytewise
 * version.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "base/html/dom.hpp"
#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"

namespace base::html {
namespace {

// A linear congruential generator: the random texts below are the same on every run.
struct Lcg {
    std::uint32_t seed;
    // Unsigned arithmetic wraps, so overflow is well defined. From seed 7 the first value is 7 *
    // 1664525 + 1013904223 = 1025555898. Multiplier and increment are both odd, so the lowest bit
    // flips at every call; draws that take a small remainder of the raw value inherit that
    // pattern.
    std::uint32_t operator()() { return seed = seed * 1664525u + 1013904223u; }
};

// The pieces that matter to comments, of which random comments are made.
constexpr std::string_view comment_pieces[] = {"<!--", "-->", "-",    "--", "!",    ">",    "<",    " ", "\n",
                                               "a",    "\r",  "--!>", "&",  "\x7f", "\x01", "\xff", "\f"};

// The text content `plain_inline_markup` gives, if it takes `html`.
std::optional<std::string> kept_text(std::string_view html) {
    auto kept = plain_inline_markup(html);
    // A refusal stays distinct from empty text, so a test can tell markup that was not taken from
    // markup that leaves nothing.
    if (!kept) return std::nullopt;
    return std::move(kept->text);
}

std::string fragment_round_trip(std::string_view html) {
    const Dom dom = parse_fragment(html);
    // The fragment's nodes sit below a wrapper, the root's first child. Taking its inner markup
    // leaves the wrapper's own tags out.
    return inner_html(dom, dom.first_child(dom.root()));
}

// The parsed nodes written as children of an element, raw text or not: a raw-text element
// writes its text children as they are.
std::string children_html(const Dom& dom, bool raw_text_parent) {
    std::string out;
    const NodeId top = dom.first_child(dom.root());
    for (NodeId n = dom.first_child(top); n != no_node; n = dom.next_sibling(n)) {
        // Only direct text children are written raw; text inside a nested element still goes
        // through the normal escaping. For the input `a < b` this gives `a < b` with the flag and
        // `a &lt; b` without it.
        if (raw_text_parent && dom.is_text(n)) {
            out += dom.text(n);
        } else {
            append_outer_html(dom, n, out);
        }
    }
    return out;
}

struct RoundTrip {
    const char* input;
    const char* output;
};

class HtmlSerialize : public testing::TestWithParam<RoundTrip> {};

TEST_P(HtmlSerialize, FragmentRoundTrip) {
    EXPECT_EQ(fragment_round_trip(GetParam().input), GetParam().output) << GetParam().input;
}

// The outputs show the parser's repairs as well as the serialiser's rules. In `<b><i>x</b>y</i>`
// the `i` is closed with the `b` and opened again around `y`. The content of `xmp` is written raw,
// while that of `textarea` is escaped. The literal with the no-break space is split in two because
// the `b` after it would otherwise be read as another hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlSerialize,
    testing::Values(RoundTrip{"<p>a &amp; b &lt; c &gt; d \"q\" 'a'</p>", "<p>a &amp; b &lt; c &gt; d \"q\" 'a'</p>"},
                    RoundTrip{"<p>a\xC2\xA0"
                              "b &nbsp;</p>",
                              "<p>a&nbsp;b &nbsp;</p>"},
                    RoundTrip{R"(<a title="x &amp; &quot;y&quot; <z> 'w'">t</a>)",
                              R"(<a title="x &amp; &quot;y&quot; <z> 'w'">t</a>)"},
                    RoundTrip{"<a title='&nbsp;'>t</a>", R"(<a title="&nbsp;">t</a>)"},
                    RoundTrip{"<br><hr/><img src=x><input disabled>", R"(<br><hr><img src="x"><input disabled="">)"},
                    RoundTrip{"<script>if (a < b && c > d) {}</script>", "<script>if (a < b && c > d) {}</script>"},
                    RoundTrip{"<style>a > b { content: '&' }</style>", "<style>a > b { content: '&' }</style>"},
                    RoundTrip{"<xmp><b>&amp;</b></xmp>", "<xmp><b>&amp;</b></xmp>"},
                    RoundTrip{"<textarea><b>&amp;</textarea>", "<textarea>&lt;b&gt;&amp;</textarea>"},
                    RoundTrip{"<template><p>in</p></template>", "<template><p>in</p></template>"},
                    RoundTrip{"<!-- a -- b --><p>x</p>", "<!-- a -- b --><p>x</p>"},
                    RoundTrip{"<p>unclosed<div>block", "<p>unclosed</p><div>block</div>"},
                    RoundTrip{"<b><i>x</b>y</i>", "<b><i>x</i></b><i>y</i>"},
                    RoundTrip{"<table><tr><td>1</td></tr></table>",
                              "<table><tbody><tr><td>1</td></tr></tbody></table>"},
                    RoundTrip{"<pre>\nfirst</pre>", "<pre>first</pre>"},
                    RoundTrip{"<svg><circle r=1 /></svg>", R"(<svg><circle r="1"></circle></svg>)"},
                    RoundTrip{"<math><mi>x</mi></math>", "<math><mi>x</mi></math>"},
                    RoundTrip{"<p>&copy; &#x1F600; &unknown;</p>", "<p>\xC2\xA9 \xF0\x9F\x98\x80 &amp;unknown;</p>"},
                    RoundTrip{"<head><title>t</title></head><body>x</body>", "<title>t</title>x"},
                    RoundTrip{"<p title=\"a\r\nb\">a\r\nb\rc</p>", "<p title=\"a\nb\">a\nb\nc</p>"}));

// The explicit length keeps the NUL in the input; a plain C string would end after `a`.
TEST(HtmlSerialize, NulBytesInTextAreDropped) { EXPECT_EQ(fragment_round_trip(std::string_view("a\0b", 3)), "ab"); }

// `is_plain_comment` promises that the text survives parsing and serialising byte for byte. A
// false answer promises nothing: the comment with an accented letter is refused although it is
// valid text.
TEST(HtmlSerialize, PlainCommentsComeBackAsWritten) {
    struct Case {
        std::string_view html;
        bool plain;
    };
    // Blanks may follow the comment but not precede it, and other text is refused on either side.
    // `<!-->` is refused because the parser takes it as an empty comment, which is written
    // `<!---->`. `--!>` ends a comment too, so the rest of that case would become text, and a
    // carriage return would come back as a line feed.
    const Case cases[] = {
        {"<!-- a -->", true},
        {"<!-- YAML\nadded: v1.0\n-->\n", true},
        {"<!---->\n \t\n", true},
        {"<!-- a --->", true},
        {"<!-- a -- b - c -->", true},
        {"<!-->", false},
        {"<!--->", false},
        {"<!-- a --!> b -->", false},
        {"<!-- a <!-- b -->", false},
        {"<!-- a\r\n-->", false},
        {std::string_view("<!-- \0 -->", 10), false},
        {"<!-- a\x7f"
         "b -->",
         false},
        {"<!-- a\x01 -->", false},
        {"<!-- a\xff -->", false},
        {"<!-- caf\xc3\xa9 -->", false},
        {"<!-- a\fb -->", true},
        {"<!-- a", false},
        {"<!-- a --> b", false},
        {" <!-- a -->", false},
        {"<p><!-- a --></p>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_plain_comment(c.html), c.plain) << c.html;
        // The round trip is checked only for accepted texts, since refused ones may or may not
        // come back unchanged.
        if (c.plain) {
            EXPECT_EQ(fragment_round_trip(c.html), c.html);
        }
    }
    // Texts made of the pieces that matter to comments: every one said to be plain comes back.
    Lcg next{7};
    int plain = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string html = "<!--";
        // Up to seven pieces inside, which may themselves close the comment early. The loop after
        // the closing mark adds up to two more, so that trailing text is tested as well as
        // trailing blanks.
        for (std::uint32_t n = next() % 8; n > 0; --n) html += comment_pieces[next() % std::size(comment_pieces)];
        html += "-->";
        for (std::uint32_t n = next() % 3; n > 0; --n) html += comment_pieces[next() % std::size(comment_pieces)];
        if (!is_plain_comment(html)) continue;
        ++plain;
        EXPECT_EQ(fragment_round_trip(html), html);
    }
    // A tenth of the 20000 texts must be exceeded, or the loop has proved too little.
    EXPECT_GT(plain, 2000);
}

// The promise here is that appending `-->` to the input gives exactly what the parser and
// serialiser make of it.
TEST(HtmlSerialize, PlainUnclosedCommentIsWrittenClosed) {
    struct Case {
        std::string_view html;
        bool plain;
    };
    // Trailing dashes break that promise. At the end of input the parser takes the two dashes of
    // `<!-- a --` as the start of a closing mark and drops them, so the result is `<!-- a -->`,
    // while appending would give `<!-- a ---->`. The bare `<!--` is fine, since appending gives
    // the empty comment `<!---->`.
    const Case cases[] = {
        {"<!-- YAML\n", true},
        {"<!--", true},
        {"<!-- a -- b\n", true},
        {"<!-- a\fb", true},
        {"<!-- a -->", false},
        {"<!-- a --", false},
        {"<!-- a -", false},
        {"<!-->", false},
        {"<!--->", false},
        {"<!-- a --!", false},
        {"<!-- a <!-- b", false},
        {"<!-- a\r\n", false},
        {std::string_view("<!-- \0 ", 7), false},
        {"<!-- caf\xc3\xa9", false},
        {" <!-- a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_plain_unclosed_comment(c.html), c.plain) << c.html;
        if (c.plain) {
            EXPECT_EQ(fragment_round_trip(c.html), std::string(c.html) + "-->");
        }
    }
    Lcg next{11};
    int plain = 0;
    // No closing mark is added this time, but a drawn `-->` or `--!>` can still close the comment,
    // and such texts must be refused.
    for (int i = 0; i < 100000; ++i) {
        std::string html = "<!--";
        for (std::uint32_t n = next() % 8; n > 0; --n) html += comment_pieces[next() % std::size(comment_pieces)];
        if (!is_plain_unclosed_comment(html)) continue;
        ++plain;
        EXPECT_EQ(fragment_round_trip(html), html + "-->") << html;
    }
    // The bound is low against 100000 draws because many texts hold a piece that rules them out.
    EXPECT_GT(plain, 1000);
}

// A start tag that is still open when the input ends is discarded by the parser, so the whole text
// must leave nothing. The predicate therefore has to find the same end of the tag as the parser
// does.
TEST(HtmlSerialize, UnclosedStartTagMakesNothing) {
    EXPECT_TRUE(is_unclosed_start_tag("<div id=\"foo\"\n"));
    EXPECT_TRUE(is_unclosed_start_tag("<style\n"));
    // Inside a quoted value `>` does not end the tag. In the next case the quote stands within an
    // attribute name, where it opens no value, so there the `>` does end it.
    EXPECT_TRUE(is_unclosed_start_tag("<div title=\"a > b\n"));
    EXPECT_FALSE(is_unclosed_start_tag("<div a\"b>"));
    EXPECT_FALSE(is_unclosed_start_tag("<div a=b>c"));
    EXPECT_FALSE(is_unclosed_start_tag(" <div"));
    EXPECT_FALSE(is_unclosed_start_tag("<1div"));
    const std::string_view names[] = {"div", "a", "SCRIPT", "table", "td", "template", "p", "svg", "plaintext", "x-y"};
    // Quotes, `=`, `/` and blanks decide whether a later `>` counts as the end of the tag. The NUL
    // needs an explicit length to be in the view at all.
    const std::string_view pieces[] = {" ",
                                       "\n",
                                       "\r",
                                       "\t",
                                       "\f",
                                       "=",
                                       "\"",
                                       "'",
                                       "/",
                                       ">",
                                       "<",
                                       "a",
                                       "b=c",
                                       "&amp;",
                                       "&",
                                       "`",
                                       std::string_view("\0", 1),
                                       "\xC3\xA9",
                                       "\"x\"",
                                       "'y'",
                                       "=>"};
    Lcg next{5};
    int unclosed = 0;
    for (int i = 0; i < 40000; ++i) {
        std::string html = "<";
        // No separator follows the name, so the first piece may extend it: `a` after `div` gives
        // the tag name `diva`.
        html += names[next() % std::size(names)];
        for (std::uint32_t n = next() % 9; n > 0; --n) html += pieces[next() % std::size(pieces)];
        if (!is_unclosed_start_tag(html)) continue;
        ++unclosed;
        EXPECT_EQ(fragment_round_trip(html), "") << html;
    }
    // More than an eighth of the 40000 texts must be recognised as unclosed.
    EXPECT_GT(unclosed, 5000);
}

// An end tag with no matching open element is normally ignored, so only the blanks around it
// remain. `</p>` and `</br>` are exceptions, as the parser makes an empty paragraph and a line
// break from them; they must be refused.
TEST(HtmlSerialize, IgnoredEndTagsLeaveTheirBlanks) {
    EXPECT_EQ(kept_text("</td></tr></table>\n"), "\n");
    EXPECT_EQ(kept_text("</p>"), std::nullopt);
    EXPECT_EQ(kept_text("</br>"), std::nullopt);
    // Refused although the parser would accept the blank before `>`. The shortcut may decline
    // markup it could handle, but it must not give a different result.
    EXPECT_EQ(kept_text("</td >"), std::nullopt);
    EXPECT_EQ(kept_text("\n"), "\n");
    EXPECT_EQ(kept_text("</td>x"), "x");
    // Covers many element names, some in capitals, and a few that belong to no standard element.
    // Names whose end tag does something even without an open element have to be refused, and the
    // loop finds any that are not.
    const std::string_view names[] = {
        "a",        "abbr",     "address",   "applet",   "area",     "article",    "aside",    "audio",    "b",
        "base",     "bdi",      "bdo",       "big",      "blink",    "blockquote", "body",     "br",       "button",
        "canvas",   "caption",  "center",    "cite",     "code",     "col",        "colgroup", "dd",       "del",
        "details",  "dfn",      "dialog",    "dir",      "div",      "dl",         "dt",       "em",       "embed",
        "fieldset", "figure",   "font",      "footer",   "form",     "frame",      "frameset", "h1",       "h2",
        "h6",       "head",     "header",    "hgroup",   "hr",       "html",       "i",        "iframe",   "image",
        "img",      "input",    "ins",       "isindex",  "kbd",      "keygen",     "label",    "legend",   "li",
        "link",     "listing",  "main",      "map",      "mark",     "marquee",    "math",     "menu",     "meta",
        "nav",      "nobr",     "noembed",   "noframes", "noscript", "object",     "ol",       "optgroup", "option",
        "p",        "param",    "plaintext", "pre",      "q",        "rb",         "rp",       "rt",       "ruby",
        "s",        "samp",     "script",    "section",  "select",   "small",      "source",   "span",     "strike",
        "strong",   "style",    "sub",       "summary",  "sup",      "svg",        "table",    "tbody",    "td",
        "template", "textarea", "tfoot",     "th",       "thead",    "title",      "tr",       "tt",       "u",
        "ul",       "var",      "video",     "wbr",      "xmp",      "sarcasm",    "TD",       "Table",    "H3",
        "pb",       "bx",       "x1"};
    // The empty string has two of the six places, so that end tags often follow each other
    // directly.
    const std::string_view blanks[] = {"", "", " ", "\n", "\t", "  \n"};
    Lcg next{9};
    int ignored = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string html(blanks[next() % std::size(blanks)]);
        for (std::uint32_t n = 1 + next() % 4; n > 0; --n) {
            html += "</";
            html += names[next() % std::size(names)];
            html += '>';
            html += blanks[next() % std::size(blanks)];
        }
        const auto kept = plain_inline_markup(html);
        if (!kept) continue;
        ++ignored;
        // With only end tags and blanks there is nothing to escape and no element to write, so
        // markup and text must be equal.
        EXPECT_EQ(kept->html, kept->text) << html;
        EXPECT_EQ(fragment_round_trip(html), kept->html) << html;
    }
    EXPECT_GT(ignored, 5000);
}

// Table cell tags and the like are ignored in this fragment, so their text remains, and so does a
// simple `code` or `kbd` element. The markup result is escaped and has its elements closed; the
// text result is what those nodes contain.
TEST(HtmlSerialize, IgnoredTagsLeaveTheirTextAndInlineElements) {
    EXPECT_EQ(kept_text("    <td>a > b</td>\n"), "    a > b\n");
    // The attribute holds a `>` inside double quotes, so the tag must be seen to end only at the
    // later one, and its value must not leak into the text.
    EXPECT_EQ(kept_text("<TH title=\"x>'y'\">Current</th>"), "Current");
    EXPECT_EQ(kept_text("<td>a &amp; b</td>"), std::nullopt);
    EXPECT_EQ(kept_text("<td>a <code>b</code></td>"), "a b");
    // An `&` directly before `<` cannot start a character reference, so it is kept as text. In the
    // next case a letter follows it, and the input is refused instead of looking the name up.
    EXPECT_EQ(kept_text("<td>a > b <code>c&</code>"), "a > b c&");
    EXPECT_EQ(kept_text("<td>a <code>c&d</code>"), std::nullopt);
    // The `code` still open at the end of input is closed in the output, as the parser would do,
    // and the `>` in the text is escaped.
    EXPECT_EQ(plain_inline_markup("<td>a > b <code>c").value().html, "a &gt; b <code>c</code>");
    // One of these elements inside another is refused, and so is a `b` element on its own.
    EXPECT_EQ(kept_text("<code><kbd>a</kbd></code>"), std::nullopt);
    EXPECT_EQ(kept_text("<td>a <b>b</b></td>"), std::nullopt);
    EXPECT_EQ(kept_text("<td>a\r\n</td>"), std::nullopt);
    EXPECT_EQ(kept_text("<td title=\"a>b"), std::nullopt);
    EXPECT_EQ(kept_text("<tdx>a</td>"), std::nullopt);
    EXPECT_EQ(kept_text("<table><td>a</td>"), std::nullopt);
    // Ignored tags stand beside near misses: `<tdx>` would create an element, `<table>` would
    // start a table, and `<td` never ends. The plain `code` tags are listed twice so that matching
    // pairs are drawn more often.
    const std::string_view tags[] = {"<td>",
                                     "<th>",
                                     "<TD>",
                                     "<Th >",
                                     "<tr>",
                                     "<tbody>",
                                     "<thead/>",
                                     "<tfoot>",
                                     "<caption>",
                                     "<col>",
                                     "<colgroup>",
                                     "<frame>",
                                     "<head>",
                                     "<td\t\n>",
                                     "<td/>",
                                     "<td a>",
                                     "<td a=b>",
                                     "<td a='x>y'>",
                                     "<th a=\"'<\">",
                                     "<td a=\"&amp;\">",
                                     std::string_view("<td a=\"\0\">", 9),
                                     "<td\x01>",
                                     std::string_view("<td\0>", 5),
                                     "<tdx>",
                                     "<tablex>",
                                     "<table>",
                                     "<p>",
                                     "<template>",
                                     "<script>",
                                     "<svg>",
                                     "<a href=x>",
                                     "<h1>",
                                     "<td a=\"x",
                                     "<td",
                                     "</td>",
                                     "</th>",
                                     "</TR>",
                                     "</table>",
                                     "</p>",
                                     "</br>",
                                     "</template>",
                                     "</body>",
                                     "</html>",
                                     "</td >",
                                     "</svg>",
                                     "<!--x-->",
                                     "<",
                                     "</",
                                     "<code>",
                                     "</code>",
                                     "<code>",
                                     "</code>",
                                     "<kbd>",
                                     "</kbd>",
                                     "<CODE>",
                                     "<code >",
                                     "<code a=b>",
                                     "</code >",
                                     "<b>",
                                     "</b>",
                                     "</a>",
                                     "</i>",
                                     "</pre>",
                                     "</li>"};
    // Besides ordinary text these hold signs that need escaping, control characters and bytes that
    // are not valid UTF-8. The shortcut must either refuse each or treat it as the parser does.
    const std::string_view texts[] = {
        "",     "",     "a",        " ",        "\n",       "\t",           "  \n",  "x y",
        ">",    "&",    "&amp;",    "&lt;",     "\r",       "\r\n",         "\f",    "\x01",
        "\x7f", "\xff", "\xc2\xa0", "\xc2\x85", "\xc3\xa9", "\xef\xb7\x90", "\"'=/", "\xe2\x82"};
    Lcg lcg{13};
    auto next = [&] { return lcg() >> 16; };  // the high bits: the low ones repeat in short cycles
    int ignored = 0;
    int with_text = 0;
    int elements = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string html(texts[next() % std::size(texts)]);
        for (std::uint32_t n = 1 + next() % 4; n > 0; --n) {
            html += tags[next() % std::size(tags)];
            html += texts[next() % std::size(texts)];
        }
        // One text in sixteen gets a NUL at the very end, after everything else has been scanned.
        if (next() % 16 == 0) html += '\0';
        const auto kept = plain_inline_markup(html);
        if (!kept) continue;
        ++ignored;
        // Counts results with something beyond blanks, so that the minimum below cannot be met by
        // empty cells alone.
        with_text += kept->text.find_first_not_of(" \t\n") != std::string::npos ? 1 : 0;
        // Text has its `<` escaped, so `</` in the output comes from an element's end tag or from
        // inside a comment.
        elements += kept->html.find("</") != std::string::npos ? 1 : 0;
        const Dom dom = parse_fragment(html);
        // The predicted markup and text are both checked against one parse, since either could be
        // wrong alone.
        EXPECT_EQ(inner_html(dom, dom.first_child(dom.root())), kept->html) << html;
        EXPECT_EQ(dom.text_content(dom.first_child(dom.root())), kept->text) << html;
        // With the flag set, the result is meant for a raw-text parent and leaves top-level text
        // unescaped. `.value()` relies on the flag changing only the output and not which inputs
        // are taken.
        EXPECT_EQ(children_html(dom, true), plain_inline_markup(html, true).value().html) << html;
    }
    // Three minimums, because reaching the total alone would not show that texts and elements were
    // tested.
    EXPECT_GT(ignored, 10000);
    EXPECT_GT(with_text, 7000);
    EXPECT_GT(elements, 1200);
}

TEST(HtmlSerialize, CommentsDoctypesAndLoneSignsLeaveWhatTheParserMakes) {
    // `<?` opens a comment that runs to the first `>`, so both question marks end up inside it. A
    // `<!` that starts neither a comment nor a doctype is treated likewise on the next line.
    EXPECT_EQ(plain_inline_markup("<?php echo $a; ?>").value().html, "<!--?php echo $a; ?-->");
    EXPECT_EQ(plain_inline_markup("<!ELEMENT br EMPTY>").value().html, "<!--ELEMENT br EMPTY-->");
    // A doctype inside a fragment is ignored, which leaves just the line break.
    EXPECT_EQ(plain_inline_markup("<!DOCTYPE html>\n").value().html, "\n");
    EXPECT_EQ(plain_inline_markup("<!-->").value().html, "<!---->");
    EXPECT_EQ(plain_inline_markup("  <!-- foo -->*bar*\n").value().html, "  <!-- foo -->*bar*\n");
    // A `<` before a blank starts no tag and these `&` start no reference, so they are text and
    // come out escaped.
    EXPECT_EQ(plain_inline_markup("a < b && c").value().html, "a &lt; b &amp;&amp; c");
    EXPECT_EQ(plain_inline_markup("</code></pre>\n").value().html, "\n");
    // The parser decodes `&amp` even without its semicolon, so the input cannot be passed through
    // as text. The shortcut refuses it.
    EXPECT_EQ(kept_text("a &amp b"), std::nullopt);
    EXPECT_EQ(kept_text("a &#1; b"), std::nullopt);
    EXPECT_EQ(kept_text("<a>"), std::nullopt);
    EXPECT_EQ(kept_text("<!-- a\r -->"), std::nullopt);
    EXPECT_EQ(kept_text("<?a\xc3\xa9>"), std::nullopt);
    // Many pieces get their meaning from their neighbours: `<` before `a` opens a tag, before a
    // blank it is text, and before `!` it starts a comment or a doctype.
    const std::string_view pieces[] = {"<!--",
                                       "-->",
                                       "<!-->",
                                       "<!--->",
                                       "<!",
                                       "<?",
                                       "<!DOCTYPE",
                                       "<!doctype html",
                                       "<!DocType x PUBLIC \"a>b\"",
                                       "<![CDATA[",
                                       "]]>",
                                       ">",
                                       "<",
                                       "&",
                                       "&amp",
                                       "&amp;",
                                       "&#",
                                       "&x",
                                       "&;",
                                       "-",
                                       "--!",
                                       "--",
                                       "!",
                                       "?",
                                       "a",
                                       " ",
                                       "\n",
                                       "\t",
                                       "\f",
                                       "\r",
                                       std::string_view("\0", 1),
                                       "\x01",
                                       "\x7f",
                                       "\xff",
                                       "\xc3\xa9",
                                       "\xc2\x85",
                                       "'\"=",
                                       "<1",
                                       "< ",
                                       "<=",
                                       "</ ",
                                       "</",
                                       "</>",
                                       "<td>",
                                       "</td>",
                                       "<code>",
                                       "</code>",
                                       "<kbd>",
                                       "</kbd>",
                                       "</pre>",
                                       "<a>",
                                       "<b>",
                                       "</p>",
                                       "<svg>",
                                       "<math>"};
    Lcg lcg{17};
    // Shifted for the same reason as in the test above: the low bits of this generator repeat
    // quickly.
    auto next = [&] { return lcg() >> 16; };
    int kept_count = 0;
    int comments = 0;
    int signs = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string html;
        for (std::uint32_t n = 1 + next() % 6; n > 0; --n) html += pieces[next() % std::size(pieces)];
        const auto kept = plain_inline_markup(html);
        if (!kept) continue;
        ++kept_count;
        comments += kept->html.find("<!--") != std::string::npos ? 1 : 0;
        // The conditional operator binds more loosely than `||`, so either sign adds one and both
        // together still add one.
        signs += kept->html.find("&lt;") != std::string::npos || kept->html.find("&amp;") != std::string::npos ? 1 : 0;
        const Dom dom = parse_fragment(html);
        EXPECT_EQ(inner_html(dom, dom.first_child(dom.root())), kept->html) << html;
        EXPECT_EQ(dom.text_content(dom.first_child(dom.root())), kept->text) << html;
        EXPECT_EQ(children_html(dom, true), plain_inline_markup(html, true).value().html) << html;
    }
    // Comments and signs have minimums of their own, since plain text and ignored tags could
    // satisfy the total without them.
    EXPECT_GT(kept_count, 20000);
    EXPECT_GT(comments, 10000);
    EXPECT_GT(signs, 5000);
}

// The tree accepts a child below `br`, but the markup has no place for it. The serialiser has to
// skip the children as well as the end tag, also when asked for the inner markup of `br` itself.
TEST(HtmlSerialize, ChildrenAddedToVoidElementsAreNotWritten) {
    Dom dom = Dom::fragment();
    const NodeId br = dom.create_element("br");
    ASSERT_TRUE(dom.append_child(dom.root(), br));
    ASSERT_TRUE(dom.append_child(br, dom.create_text("lost")));
    EXPECT_EQ(outer_html(dom, dom.root()), "<br>");
    EXPECT_EQ(inner_html(dom, br), "");
}

// Skips the parser, so the values reach the serialiser exactly as set. Percent escapes in the href
// are left alone and only its `&` is rewritten. Quotes are escaped in the attribute but not in
// text, angle brackets the other way round, and the script's text is written raw.
TEST(HtmlSerialize, BuiltTreeEscapesTextAndAttributes) {
    Dom dom = Dom::fragment();
    const NodeId html = dom.create_element("html");
    ASSERT_TRUE(dom.append_child(dom.root(), html));
    const NodeId a = dom.create_element("a");
    dom.set_attr(a, "href", "a%20b&c%27d");
    dom.set_attr(a, "title", "\"<&>\xC2\xA0");
    ASSERT_TRUE(dom.append_child(html, a));
    ASSERT_TRUE(dom.append_child(a, dom.create_text("<&>\"")));
    const NodeId script = dom.create_element("script");
    ASSERT_TRUE(dom.append_child(html, script));
    ASSERT_TRUE(dom.append_child(script, dom.create_text("a<b")));
    EXPECT_EQ(inner_html(dom, html),
              R"(<a href="a%20b&amp;c%27d" title="&quot;<&amp;>&nbsp;">&lt;&amp;&gt;"</a><script>a<b</script>)");
}

// Escaping one byte at a time, as the serialiser defines it.
std::string escaped_bytewise(std::string_view s, bool attribute) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '&') {
            out += "&amp;";
        } else if (attribute && c == '"') {
            out += "&quot;";
        } else if (!attribute && c == '<') {
            out += "&lt;";
        } else if (!attribute && c == '>') {
            out += "&gt;";
        } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
            // The two bytes of a no-break space are replaced together, which is why the index
            // moves once more. A lone first byte, also at the very end of the text, falls through
            // and is copied.
            out += "&nbsp;";
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

TEST(HtmlSerialize, EscapesEveryLengthAndPosition) {
    // Texts of every length up to past two blocks of sixteen, with each byte to escape (and the
    // byte one above it, which word tricks may confuse with it) at every position.
    constexpr std::string_view marks[] = {"&", "'", "<", "=", ">", "?", "\"", "#", "\xC2\xA0", "\xC2", "\xC3\xA0"};
    // `at` runs up to and including `size`, so the mark is also tried behind the last character.
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (std::string_view mark : marks) {
                for (std::string_view second : {std::string_view(), std::string_view("&"), std::string_view("\"")}) {
                    std::string text(size, 'x');
                    text.insert(at, mark);
                    // Puts the second mark halfway into the characters after the first. With size
                    // 10, `at` 4 and a one-byte mark, the text has 11 bytes and the insertion is
                    // at 11 - 3 = 8. That tests a second find after the first has been handled.
                    text.insert(text.size() - (size - at) / 2, second);
                    // The output starts non-empty, so a routine that overwrites instead of
                    // appending is caught.
                    std::string out_text = "t";
                    append_escaped_text(text, out_text);
                    EXPECT_EQ(out_text, "t" + escaped_bytewise(text, false)) << text;
                    std::string out_attribute = "a";
                    append_escaped_attribute(text, out_attribute);
                    EXPECT_EQ(out_attribute, "a" + escaped_bytewise(text, true)) << text;
                }
            }
        }
    }
}

TEST(HtmlSerialize, EscapesLongTexts) {
    // Long enough to be escaped in several steps, with no-break spaces and runs of their first
    // byte at every place around the steps' bounds.
    std::string text;
    // A multiple of 7 wins over a multiple of 11, so 77 gives the plain no-break space. The text
    // comes to 429 * 2 + 234 * 4 + 2337 * 3 = 8805 bytes.
    for (int i = 0; i < 3000; ++i) text += i % 7 == 0 ? "\xC2\xA0" : i % 11 == 0 ? "\xC2\xC2\xA0&" : "ab<";
    // Dropping 0 to 39 bytes from the front shifts the pattern against any fixed step bounds. A
    // cut of 1 also leaves the second byte of a no-break space alone at the start, which must be
    // copied as it is.
    for (std::size_t cut = 0; cut < 40; ++cut) {
        const std::string_view part = std::string_view(text).substr(cut);
        std::string out;
        append_escaped_text(part, out);
        EXPECT_EQ(out, escaped_bytewise(part, false));
    }
}

TEST(HtmlSerialize, DoctypeCommentAndProcessingInstruction) {
    Dom dom = Dom::document();
    ASSERT_TRUE(dom.append_child(dom.root(), dom.create_doctype("html")));
    ASSERT_TRUE(dom.append_child(dom.root(), dom.create_comment(" c ")));
    ASSERT_TRUE(dom.append_child(dom.root(), dom.create_processing_instruction("xml", "v")));
    // The processing instruction ends with a bare `>`, without a question mark before it.
    EXPECT_EQ(outer_html(dom, dom.root()), "<!DOCTYPE html><!-- c --><?xml v>");
}

// A serialiser that called itself once per level could run out of stack at this depth, so it has
// to walk the tree in a loop.
TEST(HtmlSerialize, DeepNestingNeedsNoRecursion) {
    // Built through the DOM's own calls: the parser keeps markup far shallower.
    constexpr int depth = 100000;
    // Parsing nothing still gives the wrapper element, which serves as the starting point for the
    // chain.
    Dom dom = parse_fragment("");
    NodeId at = dom.first_child(dom.root());
    for (int i = 0; i < depth; ++i) {
        const NodeId span = dom.create_element("span");
        dom.append_child(at, span);
        at = span;
    }
    dom.append_child(at, dom.create_text("x"));
    const std::string out = inner_html(dom, dom.first_child(dom.root()));
    // Each level adds the 13 bytes of `<span></span>` and the text adds one, 1300001 in all. The
    // results of `append_child` are not checked in the loop, but a span that failed to attach
    // would make this size wrong.
    EXPECT_EQ(out.size(), depth * (std::string("<span></span>").size()) + 1);
}

}  // namespace
}  // namespace base::html
