// Event kinds, payloads, source ranges and text splitting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "md_parser/escape.hpp"
#include "md_parser/parser.hpp"

namespace md_parser {
namespace {

// Runs the whole parse and collects every event. Text in the result may point into `text`, so a
// caller that reads payloads passes a literal or a named string that outlives the vector.
std::vector<Event> events(std::string_view text, Options options = Options()) { return parse_all(text, options); }

// Ranges are half-open byte offsets: start 2 and end 7 give the 5 bytes at 2 to 6. The result is a
// copy and no longer depends on `text`.
std::string slice(std::string_view text, Range r) { return std::string(text.substr(r.start, r.end - r.start)); }

// Keeps each Text event as its own element instead of joining them, so a test can see where the
// parser split the text. Code spans and breaks are left out because they have their own event
// kinds.
std::vector<std::string> texts(const std::vector<Event>& evs) {
    std::vector<std::string> out;
    for (const Event& e : evs) {
        if (e.kind == EventKind::Text) out.push_back(e.text.str());
    }
    return out;
}

// Gives the first start of that kind in event order, or null if there is none. The pointer leads
// into `evs`, so it stops being usable once that vector is assigned to or destroyed.
const Event* find_start(const std::vector<Event>& evs, TagKind kind) {
    for (const Event& e : evs) {
        if (e.is_start(kind)) return &e;
    }
    return nullptr;
}

TEST(EventRanges, ContainersAndLeavesCoverTheirSource) {
    const std::string md = "# Head\n\npara *em* `co` [l](/u \"t\")\n\n- item\n";
    auto evs = events(md);
    ASSERT_NE(find_start(evs, TagKind::Heading), nullptr);
    // A block's range takes in its closing newline, while the inline ranges checked below stop at
    // their last delimiter.
    EXPECT_EQ(slice(md, find_start(evs, TagKind::Heading)->range), "# Head\n");
    EXPECT_EQ(find_start(evs, TagKind::Heading)->tag.level, 1);
    EXPECT_EQ(slice(md, find_start(evs, TagKind::Emphasis)->range), "*em*");
    EXPECT_EQ(slice(md, find_start(evs, TagKind::Link)->range), "[l](/u \"t\")");
    EXPECT_EQ(slice(md, find_start(evs, TagKind::Item)->range), "- item\n");
    // A code span is a single event without a Start, so find_start cannot reach it. Its range
    // includes the backticks and its text does not.
    for (const Event& e : evs) {
        if (e.kind == EventKind::Code) {
            EXPECT_EQ(slice(md, e.range), "`co`");
            EXPECT_EQ(e.text.view(), "co");
        }
    }
}

TEST(EventRanges, BlockConventions) {
    struct Case {
        const char* markdown;
        TagKind kind;
        const char* covered;
    };
    // Each row holds the source, the tag to look up and the exact bytes its range must cover. In
    // the first row the quote is two lines of 4 bytes, so its range is 0 to 8 and the blank line
    // at 8 stays outside. The indented code row shows the other side of that rule: a blank line
    // between two code lines is inside the block, the one after the last code line is not. Table
    // heads leave out the delimiter row, and cells leave out pipes and padding.
    const std::vector<Case> cases{
        {"> a\n> b\n\nc\n", TagKind::BlockQuote, "> a\n> b\n"},
        {"x\n\n```js\ncode\n```\n", TagKind::CodeBlock, "```js\ncode\n```\n"},
        {"    code\n\n    more\n\nz\n", TagKind::CodeBlock, "    code\n\n    more\n"},
        {"<div>\nhi\n</div>\n\np\n", TagKind::HtmlBlock, "<div>\nhi\n</div>\n"},
        {"Title\n=====\n", TagKind::Heading, "Title\n=====\n"},
        {"- a\n- b\n", TagKind::List, "- a\n- b\n"},
        {"1. a\n\n   b\n", TagKind::Item, "1. a\n\n   b\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", TagKind::Table, "| a | b |\n|---|---|\n| 1 | 2 |\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", TagKind::TableHead, "| a | b |\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", TagKind::TableRow, "| 1 | 2 |\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", TagKind::TableCell, "a"},
        {"t[^n]\n\n[^n]: note\n", TagKind::FootnoteDefinition, "[^n]: note\n"},
        {"---\nk: v\n---\n", TagKind::MetadataBlock, "---\nk: v\n---\n"},
        {"term\n: def\n", TagKind::DefinitionList, "term\n: def\n"},
        {"a ~~b~~ c", TagKind::Strikethrough, "~~b~~"},
        {"![alt *x*](/i.png)", TagKind::Image, "![alt *x*](/i.png)"},
    };
    for (const Case& c : cases) {
        std::string md = c.markdown;
        // The table, footnote, metadata, definition list and strikethrough rows need their
        // extensions switched on. With the default options their markers would stay ordinary text.
        auto evs = events(md, Options::note_extensions());
        // Only the first match counts, so the TableCell row sees the header cell "a" and not the
        // body cell "1". The header line has its own TableHead tag, so the first TableRow is the
        // body line.
        const Event* start = find_start(evs, c.kind);
        ASSERT_NE(start, nullptr) << md;
        EXPECT_EQ(slice(md, start->range), c.covered) << md;
    }
}

TEST(EventRanges, StartAndEndCarryTheSameRange) {
    const std::string md = "> quote **strong**\n>\n> 1. one\n>    two\n";
    auto evs = events(md);
    // Holds the starts still open, innermost last. Each End must agree with the top entry in kind
    // and range, which proves proper nesting as well as equal ranges. The stored pointers stay
    // valid because `evs` is not changed during the walk.
    std::vector<const Event*> stack;
    for (const Event& e : evs) {
        if (e.kind == EventKind::Start) stack.push_back(&e);
        if (e.kind == EventKind::End) {
            // Has to stop the test here, since calling back() on an empty vector is undefined.
            ASSERT_FALSE(stack.empty());
            EXPECT_EQ(stack.back()->tag.kind, e.tag.kind);
            EXPECT_EQ(stack.back()->range, e.range);
            stack.pop_back();
        }
    }
    // Anything left on the stack would be a Start that never got its End.
    EXPECT_TRUE(stack.empty());
}

TEST(EventPayloads, LinkKindsAndDestinations) {
    const std::string md =
        "[a](/x) [b][r] [r][] [r] <http://h.io> <me@h.io> [[Page]] [[Page|text]]\n\n[r]: /ref \"T\"\n";
    // Without WikiLinks the double brackets would not become links, and the last two expected
    // entries would be missing.
    auto evs = events(md, Option::WikiLinks);
    std::vector<std::pair<LinkType, std::string>> links;
    for (const Event& e : evs) {
        if (e.is_start(TagKind::Link)) links.emplace_back(e.tag.link_type, e.tag.dest_url().str());
    }
    // Entries follow the order in the source. The three uses of [r] share one destination but
    // differ in link type, the email address carries no added scheme, and a wiki link's
    // destination ends at the pipe, so "Page|text" gives "Page".
    std::vector<std::pair<LinkType, std::string>> want{
        {LinkType::Inline, "/x"},     {LinkType::Reference, "/ref"},       {LinkType::Collapsed, "/ref"},
        {LinkType::Shortcut, "/ref"}, {LinkType::Autolink, "http://h.io"}, {LinkType::Email, "me@h.io"},
        {LinkType::WikiLink, "Page"}, {LinkType::WikiLinkWithText, "Page"}};
    EXPECT_EQ(links, want);
    const Event* ref = nullptr;
    for (const Event& e : evs) {
        if (e.is_start(TagKind::Link) && e.tag.link_type == LinkType::Reference) ref = &e;
    }
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->tag.title().view(), "T");
    // For a reference link the id is the label that was looked up, not the link's visible text
    // "b".
    EXPECT_EQ(ref->tag.id().view(), "r");
}

TEST(EventPayloads, LentPayloadsLastAsLongAsTheParser) {
    const std::string md = "[a](/x \"T\") ![i](/img.png)\n\n```c\nx\n```\n\n[r]: /ref\n";
    Parser parser(md);
    // Has to come before the first event is read. From then on the tags point at payloads kept by
    // the parser, so the events may be held past the next read but not past the parser. `kept` is
    // declared after `parser` and is therefore destroyed first.
    parser.lend_payloads();
    std::vector<Event> kept;
    while (Event* e = parser.next_event()) kept.push_back(std::move(*e));
    const Event* link = find_start(kept, TagKind::Link);
    ASSERT_NE(link, nullptr);
    // Confirms that the event really was lent its payload. Otherwise the checks below would pass
    // for an owned one too and say nothing about lending.
    EXPECT_FALSE(link->tag.owns_payload());
    EXPECT_EQ(link->tag.dest_url().view(), "/x");
    EXPECT_EQ(link->tag.title().view(), "T");
    EXPECT_EQ(find_start(kept, TagKind::Image)->tag.dest_url().view(), "/img.png");
    EXPECT_EQ(find_start(kept, TagKind::CodeBlock)->tag.info().view(), "c");
    // A copy owns its payload, and outlives the parser's.
    const Event copy = *link;
    EXPECT_TRUE(copy.tag.owns_payload());
    EXPECT_EQ(copy.tag.dest_url().view(), "/x");
}

TEST(EventPayloads, BlockTags) {
    const std::string md = "```rust ignore\nfn x() {}\n```\n\n3. three\n\n    code\n";
    auto evs = events(md);
    const Event* fenced = find_start(evs, TagKind::CodeBlock);
    ASSERT_NE(fenced, nullptr);
    EXPECT_EQ(fenced->tag.code_block_kind, CodeBlockKind::Fenced);
    // The info string is everything after the fence, not just its first word.
    EXPECT_EQ(fenced->tag.info().view(), "rust ignore");
    const Event* list = find_start(evs, TagKind::List);
    ASSERT_NE(list, nullptr);
    // The number comes from the "3." marker of the first item.
    EXPECT_EQ(list->tag.start_number(), 3u);
}

TEST(EventPayloads, ExtensionTags) {
    Options all = Options::note_extensions();
    auto evs = events("> [!WARNING]\n> careful\n", all);
    ASSERT_NE(find_start(evs, TagKind::BlockQuote), nullptr);
    EXPECT_EQ(find_start(evs, TagKind::BlockQuote)->tag.alert, AlertKind::Warning);

    // Assigning to `evs` replaces its elements, so pointers found in an earlier parse must not be
    // used after this. Each part of the test looks up its own.
    evs = events("# Title {#top .big key=v flag}\n", all);
    const Event* h = find_start(evs, TagKind::Heading);
    ASSERT_NE(h, nullptr);
    // Must be an ASSERT because the next line dereferences the optional.
    ASSERT_TRUE(h->tag.heading_id().has_value());
    EXPECT_EQ(h->tag.heading_id()->view(), "top");
    ASSERT_EQ(h->tag.classes().size(), 1u);
    EXPECT_EQ(h->tag.classes()[0].view(), "big");
    // "#top" and ".big" go to the id and the class list, which leaves "key=v" and "flag" as
    // attributes, in source order. A bare word such as "flag" has no value at all, which differs
    // from an empty one.
    ASSERT_EQ(h->tag.attributes().size(), 2u);
    EXPECT_EQ(h->tag.attributes()[0].key.view(), "key");
    EXPECT_EQ(h->tag.attributes()[0].value->view(), "v");
    EXPECT_FALSE(h->tag.attributes()[1].value.has_value());

    evs = events("| a | b |\n|:--|--:|\n| 1 | 2 |\n", all);
    const Event* t = find_start(evs, TagKind::Table);
    ASSERT_NE(t, nullptr);
    // The colon marks the side: ":--" aligns left and "--:" aligns right, with one entry for each
    // column.
    EXPECT_EQ(t->tag.alignments(), (std::vector<Alignment>{Alignment::Left, Alignment::Right}));

    evs = events("---\ntitle: x\n---\nbody\n", all);
    const Event* meta = find_start(evs, TagKind::MetadataBlock);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->tag.metadata_kind, MetadataKind::Yaml);
    // The metadata body arrives as an ordinary Text event, with its newline but without the "---"
    // lines, ahead of the text of the paragraph.
    EXPECT_EQ(texts(evs).front(), "title: x\n");

    evs = events("- [x] done\n", all);
    // The checkbox is an event of its own and not part of the Item tag. Starting from false means
    // that a missing marker and an unchecked one both fail the test.
    bool marker = false;
    for (const Event& e : evs) {
        if (e.kind == EventKind::TaskListMarker) marker = e.checked;
    }
    EXPECT_TRUE(marker);

    evs = events("a[^n]\n\n[^n]: note\n", all);
    const Event* def = find_start(evs, TagKind::FootnoteDefinition);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->tag.label().view(), "n");

    evs = events("$x$ and $$y$$ ^sup^ ~sub~ ~~del~~\n", all);
    // Math comes as single events with no Start, so it is collected by kind. One dollar sign on
    // each side gives inline math and two give display math.
    std::vector<EventKind> kinds;
    for (const Event& e : evs) {
        if (e.kind == EventKind::InlineMath || e.kind == EventKind::DisplayMath) kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::InlineMath, EventKind::DisplayMath}));
    EXPECT_NE(find_start(evs, TagKind::Superscript), nullptr);
    // With both extensions on, the number of tildes decides: "~sub~" is a subscript and "~~del~~"
    // a strikethrough.
    EXPECT_NE(find_start(evs, TagKind::Subscript), nullptr);
    EXPECT_NE(find_start(evs, TagKind::Strikethrough), nullptr);
}

TEST(TextSplitting, EntitiesEscapesAndDelimiterRuns) {
    struct Case {
        const char* markdown;
        std::vector<std::string> texts;
    };
    // Text breaks where the output stops matching the source byte for byte. "&amp;" is an event of
    // its own, and in "a\*b" the backslash is dropped, so the second piece starts at the star. An
    // unmatched "**" also stays separate, while "==" and "{.red}" cause no split.
    const std::vector<Case> cases{
        {"a &amp; b", {"a ", "&", " b"}}, {"a\\*b", {"a", "*b"}},
        {"x **y", {"x ", "**", "y"}},     {"plain text only", {"plain text only"}},
        {"a ==b== c", {"a ==b== c"}},     {"before {.red}#inner# after", {"before {.red}#inner# after"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts(events(c.markdown)), c.texts) << c.markdown;
    }
    // The entity's text is owned, plain text is borrowed from the source.
    std::string md = "a &amp; b";
    auto evs = events(md);
    // evs[0] is the paragraph's Start, evs[1] the "a " before the entity and evs[2] the "&"
    // itself. The range of evs[2] still covers the five source bytes 2 to 6, although its text is
    // one byte long.
    EXPECT_FALSE(evs[1].text.is_owned());
    EXPECT_TRUE(evs[2].text.is_owned());
    EXPECT_EQ(slice(md, evs[2].range), "&amp;");
}

TEST(TextSplitting, CodeBlockLinesWithCrLf) {
    std::string md = "```\na\r\nb\r\n```\r\n";
    auto evs = events(md);
    std::vector<std::string> t = texts(evs);
    // Each carriage return is left out by ending one piece before it and starting the next at the
    // line feed. Joined, the pieces read "a\nb\n". With plain line feeds there is nothing to skip,
    // so both lines come as one event.
    EXPECT_EQ(t, (std::vector<std::string>{"a", "\nb", "\n"}));
    std::string lf = "```\na\nb\n```\n";
    EXPECT_EQ(texts(events(lf)), (std::vector<std::string>{"a\nb\n"}));
}

TEST(TextSplitting, BreaksCarryTheirWhiteSpace) {
    std::string md = "a  \nb\\\nc\nd";
    auto evs = events(md);
    std::vector<std::string> breaks;
    for (const Event& e : evs) {
        if (e.kind == EventKind::HardBreak || e.kind == EventKind::SoftBreak) breaks.push_back(slice(md, e.range));
    }
    // A hard break's range takes in the two spaces or the backslash that made it hard. The last
    // break is soft and covers only its newline.
    EXPECT_EQ(breaks, (std::vector<std::string>{"  \n", "\\\n", "\n"}));
}

TEST(OptionBits, FollowTheParserNumbering) {
    // Options can also be built from a raw number, as the mutation test does, so the position of
    // each bit is part of the interface and must not shift when an option is added.
    EXPECT_EQ(Options(Option::Tables).bits(), 1u << 1);
    EXPECT_EQ(Options(Option::Footnotes).bits(), 1u << 2);
    EXPECT_EQ(Options(Option::Strikethrough).bits(), 1u << 3);
    EXPECT_EQ(Options(Option::TaskLists).bits(), 1u << 4);
    EXPECT_EQ(Options(Option::SmartPunctuation).bits(), 1u << 5);
    EXPECT_EQ(Options(Option::HeadingAttributes).bits(), 1u << 6);
    EXPECT_EQ(Options(Option::YamlStyleMetadataBlocks).bits(), 1u << 7);
    EXPECT_EQ(Options(Option::PlusesDelimitedMetadataBlocks).bits(), 1u << 8);
    EXPECT_EQ(Options(Option::OldFootnotes).bits(), 1u << 9);
    EXPECT_EQ(Options(Option::Math).bits(), 1u << 10);
    EXPECT_EQ(Options(Option::GfmAlerts).bits(), 1u << 11);
    EXPECT_EQ(Options(Option::DefinitionList).bits(), 1u << 12);
    EXPECT_EQ(Options(Option::Superscript).bits(), 1u << 13);
    EXPECT_EQ(Options(Option::Subscript).bits(), 1u << 14);
    EXPECT_EQ(Options(Option::WikiLinks).bits(), 1u << 15);
    // The old footnote option on its own is enough for footnotes() to report true.
    EXPECT_TRUE(Options(Option::OldFootnotes).footnotes());
    EXPECT_FALSE(Options::note_extensions().contains(Option::SmartPunctuation));
    EXPECT_EQ(Options::from_name("tables"), Options(Option::Tables));
    // An unknown name gives an empty optional, which a caller can tell apart from a valid set of
    // options.
    EXPECT_FALSE(Options::from_name("no-such").has_value());
}

TEST(SmartPunctuation, QuotesDashesAndEllipses) {
    // Joins the pieces because replaced characters may split the text, and this test is about the
    // characters, not the splits.
    auto joined = [](std::string_view md, Options options) {
        std::string out;
        for (const std::string& t : texts(events(md, options))) out += t;
        return out;
    };
    Options smart(Option::SmartPunctuation);
    // Two hyphens become an en dash, three an em dash and three dots an ellipsis. The apostrophe
    // in "it's" becomes a right single quote because it stands between letters.
    EXPECT_EQ(joined("\"Hello,\" she said -- it's 1990---2000...", smart),
              "\u201CHello,\u201D she said \u2013 it\u2019s 1990\u20142000\u2026");
    // The double quote has no partner, yet it still turns into an opening quote.
    EXPECT_EQ(joined("'single' and \"open", smart), "\u2018single\u2019 and \u201Copen");
    EXPECT_EQ(joined("\"plain\" -- ...", Options()), "\"plain\" -- ...");
}

TEST(OptionBits, PlainModeKeepsExtensionSyntaxAsText) {
    auto evs = events("| a |\n|---|\n~~x~~ $y$ [[w]]\n");
    for (const Event& e : evs) {
        EXPECT_NE(e.kind, EventKind::InlineMath);
        EXPECT_FALSE(e.is_start(TagKind::Table));
        EXPECT_FALSE(e.is_start(TagKind::Strikethrough));
        // "[[w]]" would show up as a Link if wiki links were on by default.
        EXPECT_FALSE(e.is_start(TagKind::Link));
    }
}

TEST(ReferenceDefinitions, AvailableRightAfterConstruction) {
    std::string md = "[Foo Bar]: /dest \"Title\"\n[foo bar]: /second\n\ntext\n";
    Parser parser(md);
    // "[foo bar]" is the same label as "[Foo Bar]" once case is ignored. The first definition wins
    // and the second adds no entry, so the size is 1 and the destination stays "/dest".
    ASSERT_EQ(parser.reference_definitions().size(), 1u);
    // The lookup ignores case and treats a run of spaces as one. No event has been read yet, so
    // the constructor must already have gathered the definitions.
    const ReferenceDefinition* def = parser.find_reference("FOO   bar");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->label.view(), "Foo Bar");
    EXPECT_EQ(def->dest.view(), "/dest");
    EXPECT_EQ(def->title.view(), "Title");
    // Unlike the block tags above, a definition's range stops before its newline.
    EXPECT_EQ(slice(md, def->range), "[Foo Bar]: /dest \"Title\"");
    EXPECT_EQ(parser.find_reference("missing"), nullptr);
}

TEST(BrokenLinks, CallbackSuppliesDestination) {
    std::string md = "[text][nolabel] and [short]";
    std::vector<std::pair<LinkType, std::string>> asked;
    // Called for references without a definition. The pair it returns is destination first, then
    // title; returning nullopt leaves the source as plain text.
    Parser parser(md, Options(), [&](const BrokenLink& link) -> std::optional<std::pair<CowStr, CowStr>> {
        asked.emplace_back(link.link_type, std::string(link.reference));
        if (link.reference == "short") return std::nullopt;
        return std::pair<CowStr, CowStr>{CowStr::owned("/found"), CowStr("t")};
    });
    std::vector<Event> evs;
    while (auto e = parser.next()) evs.push_back(std::move(*e));
    // One question for each broken link, in source order. "[text][nolabel]" is asked about once,
    // by its label, and "text" is not tried as a shortcut of its own.
    EXPECT_EQ(asked, (std::vector<std::pair<LinkType, std::string>>{{LinkType::ReferenceUnknown, "nolabel"},
                                                                    {LinkType::ShortcutUnknown, "short"}}));
    const Event* link = find_start(evs, TagKind::Link);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->tag.link_type, LinkType::ReferenceUnknown);
    EXPECT_EQ(link->tag.dest_url().view(), "/found");
    EXPECT_EQ(link->tag.title().view(), "t");
    EXPECT_EQ(slice(md, link->range), "[text][nolabel]");
}

TEST(Streaming, IteratorYieldsTheSameEvents) {
    std::string md = "# a\n\nb *c*\n";
    Parser parser(md);
    std::size_t n = 0;
    for (const Event& e : parser) {
        (void)e;
        ++n;
    }
    EXPECT_EQ(n, parse_all(md).size());
}

TEST(Escaping, HtmlAndHref) {
    std::string html, body, href;
    escape_html(html, "a<b>&\"c\"");
    escape_html_body_text(body, "a<b>&\"c\"");
    // The two UTF-8 bytes of the "ö" are percent-encoded one by one and the space becomes %20. The
    // ampersand and the single quotes become HTML entities, since the result is meant for an
    // attribute, while "/", "?", "=" and "#" keep their meaning in the address.
    escape_href(href, "/a b/\xc3\xb6?x=1&y='2'#f");
    EXPECT_EQ(html, "a&lt;b&gt;&amp;&quot;c&quot;");
    // Body text leaves double quotes as they are, as they only matter inside attributes.
    EXPECT_EQ(body, "a&lt;b&gt;&amp;\"c\"");
    EXPECT_EQ(href, "/a%20b/%C3%B6?x=1&amp;y=&#x27;2&#x27;#f");
}

TEST(CowStr, CopiesOwnedTextAndSharesBorrowedText) {
    std::string src = "borrowed";
    CowStr b(src);
    CowStr o = CowStr::owned("owned");
    CowStr b2 = b;
    CowStr o2 = o;
    // Copying borrowed text copies just the view, so both point into `src`, which must outlive
    // them. Copying owned text makes a second buffer, hence the different address below.
    EXPECT_EQ(b2.view().data(), src.data());
    EXPECT_NE(o2.view().data(), o.view().data());
    EXPECT_EQ(o2, std::string_view("owned"));
    CowStr moved = std::move(o2);
    EXPECT_EQ(moved.view(), "owned");
    EXPECT_TRUE(moved.is_owned());
}

}  // namespace
}  // namespace md_parser

namespace md_parser {
namespace {

// Events read in place share the parser's storage: nothing of a link may carry over to the
// events after it.
TEST(EventsInPlace, NothingCarriesOverFromAnEarlierEvent) {
    // Directly after the links come plain text, a footnote reference, emphasis and a bracket pair,
    // so a leftover destination, title or id would show up in the very next events.
    const std::string md = "[a](/u \"t\")b ![i](/p 'q')[^n] [][r] *e* [ ] x\n\n[r]: /ref\n[^n]: note\n";
    Parser parser(md, Options::note_extensions());
    std::size_t links = 0;
    while (const Event* ev = parser.next_event()) {
        const bool link_start = ev->is_start(TagKind::Link) || ev->is_start(TagKind::Image);
        if (link_start) {
            ++links;
            EXPECT_FALSE(ev->tag.dest_url().empty());
            continue;
        }
        // The End of a link takes this path too: the destination, title and id come with the Start
        // alone.
        EXPECT_TRUE(ev->tag.dest_url().empty()) << static_cast<int>(ev->kind);
        EXPECT_TRUE(ev->tag.title().empty());
        EXPECT_TRUE(ev->tag.id().empty());
        // Inline doubles as the resting value of the field, so on an event that is not a link it
        // says nothing about a link.
        EXPECT_EQ(ev->tag.link_type, LinkType::Inline);
        if (ev->kind != EventKind::TaskListMarker) {
            EXPECT_FALSE(ev->checked);
        }
        // Kinds without a tag must show the default tag kind, not the one left by the last Start
        // or End.
        if (ev->kind != EventKind::Start && ev->kind != EventKind::End) {
            EXPECT_EQ(ev->tag.kind, TagKind::Paragraph);
        }
    }
    // Counts [a], ![i] and [][r]. The footnote reference [^n] is not a link.
    EXPECT_EQ(links, 3u);
}

}  // namespace
}  // namespace md_parser
