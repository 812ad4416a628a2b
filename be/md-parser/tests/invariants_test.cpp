// Range invariants over every example file and over random mutations of the examples.

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "md_parser/parser.hpp"
#include "md_parser/testing/event_invariants.hpp"
#include "md_parser/testing/example_file.hpp"
#include "support/build_paths.hpp"

namespace md_parser {
namespace {

::testing::AssertionResult check_invariants(std::string_view md, Options options) {
    // Each call uses a fresh parser, so no state passes from one input to the next. The result is
    // returned instead of asserted here so that the caller can add the file and example, or the
    // mutated input, to the message.
    Parser parser(md, options);
    if (auto violation = testing::find_invariant_violation(parser, md))
        return ::testing::AssertionFailure() << *violation;
    return ::testing::AssertionSuccess();
}

// Yields an empty list when the directory cannot be opened, so tests that loop over it need their
// own check that something was found.
std::vector<std::string> example_files() {
    std::vector<std::string> files;
    std::string dir = (test_support::testdata_dir() / "markdown").string();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // The size test skips a file called just ".txt".
            if (name.size() > 4 && name.ends_with(".txt")) files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return files;
}

TEST(RangeInvariants, EveryExampleUnderItsOwnAndAllOptions) {
    auto files = example_files();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        auto examples = testing::read_examples(file);
        ASSERT_TRUE(examples.has_value()) << file;
        for (const auto& ex : *examples) {
            // The file's own options exercise the syntax it was written for. The next two runs
            // take the same text with every extension on and with none, where its markers are read
            // differently.
            EXPECT_TRUE(check_invariants(ex.markdown, testing::options_for_file(file)))
                << file << " example " << ex.number;
            EXPECT_TRUE(check_invariants(ex.markdown, Options::all())) << file << " example " << ex.number;
            EXPECT_TRUE(check_invariants(ex.markdown, Options::none())) << file << " example " << ex.number;
        }
    }
}

// What an event says, in one line: its kind, range, text and tag members.
std::string described(const Event& e) {
    std::string d = std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.range.start) + "-" +
                    std::to_string(e.range.end) + " " + std::string(e.text.view());
    // Other kinds carry only a default tag, so adding it would tell nothing.
    if (e.kind == EventKind::Start || e.kind == EventKind::End) {
        const Tag& t = e.tag;
        d += " tag " + std::to_string(static_cast<int>(t.kind)) + " " + std::to_string(t.level) + " " +
             std::to_string(static_cast<int>(t.link_type)) + " " + std::string(t.dest_url().view()) + " " +
             std::string(t.title().view()) + " " + std::string(t.id().view()) + " " + std::string(t.info().view());
        if (t.heading_id()) d += " #" + t.heading_id()->str();
        for (const CowStr& c : t.classes()) d += " ." + c.str();
        // An attribute without a value prints as "key=", the same as one with an empty value.
        for (const HeadingAttribute& a : t.attributes()) d += " " + a.key.str() + "=" + (a.value ? a.value->str() : "");
    }
    return d + (e.checked ? " x" : "");
}

// Stops after `at_most` events or at the end of the text and leaves the parser there, which lets
// the rewind test halt midway. Each event is turned into a string before the next read, since
// events read in place share the parser's storage.
std::vector<std::string> described_events(Parser& parser, std::size_t at_most) {
    std::vector<std::string> out;
    while (out.size() < at_most) {
        const Event* e = parser.next_event();
        if (e == nullptr) break;
        out.push_back(described(*e));
    }
    return out;
}

TEST(Rewind, GivesTheSameEventsAgainFromWhereverItIsAsked) {
    for (const std::string& file : example_files()) {
        auto examples = testing::read_examples(file);
        ASSERT_TRUE(examples.has_value()) << file;
        std::string joined;
        for (const auto& ex : *examples) joined += ex.markdown + "\n";
        // The joined text makes one long document in which definitions from one example can serve
        // links in another. The single examples follow it.
        std::vector<std::string> notes{joined};
        for (const auto& ex : *examples) notes.push_back(ex.markdown);
        for (const std::string& md : notes) {
            Parser whole(md, Options::all());
            const std::vector<std::string> expected = described_events(whole, SIZE_MAX);
            // Rewinds before the first event, halfway and after the last. With 9 events it takes
            // 0, 4 and 9, and in the last case the loop ends before next_event has returned null.
            for (const std::size_t taken : {std::size_t{0}, expected.size() / 2, expected.size()}) {
                Parser parser(md, Options::all());
                // Called only to move the parser forward; its result is not needed.
                described_events(parser, taken);
                parser.rewind();
                ASSERT_EQ(described_events(parser, SIZE_MAX), expected) << file << " after " << taken << ":\n" << md;
            }
        }
    }
}

TEST(RangeInvariants, RandomMutationsOfTheExamples) {
    std::vector<std::string> corpus;
    for (const std::string& file : example_files()) {
        if (auto examples = testing::read_examples(file)) {
            for (auto& ex : *examples) corpus.push_back(ex.markdown);
        }
    }
    // Guards the `% corpus.size()` below, which would otherwise divide by zero.
    ASSERT_FALSE(corpus.empty());
    // Mostly markers that open or close some construct, since splicing these in disturbs the
    // structure more than letters would. "\xff" never occurs in valid UTF-8.
    static constexpr std::string_view kPieces[] = {"*",   "_",  "~",   "^",  "`",  "[",    "]",     "(", ")",
                                                   "<",   ">",  "!",   "\\", "&",  ";",    "#",     "|", "-",
                                                   ":",   "$",  "{",   "}",  "\n", "\r\n", "\t",    " ", "    ",
                                                   "> ",  "- ", "1. ", "[^", "]:", "```",  "---\n", "é", "\xe2\x86\x92",
                                                   "\xff"};
    // A fixed seed gives the same sequence of random numbers on each run.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 3000; ++round) {
        std::string md = corpus[rng() % corpus.size()];
        if (rng() % 4 == 0) md += corpus[rng() % corpus.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < edits; ++k) {
            // The position may equal the size, so an insertion can also append. Erasing needs a
            // byte to remove and is skipped there. An erase of up to 4 bytes that runs past the
            // end is cut short by std::string.
            std::size_t at = md.empty() ? 0 : rng() % (md.size() + 1);
            switch (rng() % 3) {
                case 0: md.insert(at, kPieces[rng() % std::size(kPieces)]); break;
                case 1:
                    if (at < md.size()) md.erase(at, 1 + rng() % 4);
                    break;
                default:
                    // Writes just the first byte of the piece. For "é" or the arrow that is a lead
                    // byte without its continuation bytes, so malformed UTF-8 arises here as well.
                    if (!md.empty()) md[rng() % md.size()] = kPieces[rng() % std::size(kPieces)][0];
            }
        }
        // The mask clears the bits that belong to no option, so each round tests some mixture of
        // real ones.
        Options options(static_cast<std::uint32_t>(rng()) & Options::all().bits());
        ASSERT_TRUE(check_invariants(md, options)) << "round " << round << " input: " << ::testing::PrintToString(md);
    }
}

TEST(ReferenceExpansion, StopsWhenDefinitionsAreCopiedTooOften) {
    // One long definition used many times: the copies stay within a budget of the text size.
    std::string md = "[r]: /" + std::string(50000, 'x') + "\\%\n\n";
    for (int i = 0; i < 2000; ++i) md += "[r] ";
    std::size_t links = 0, copied = 0;
    Parser parser(md);
    while (auto ev = parser.next()) {
        if (ev->is_start(TagKind::Link)) {
            ++links;
            copied += ev->tag.dest_url().size();
        }
    }
    EXPECT_GT(links, 0u);
    EXPECT_LT(links, 2000u);
    // The text is 50,010 bytes of definition plus 2,000 uses of 4 bytes, 58,010 in all, so the
    // limit is 100,000. One destination is 50,002 bytes long; two would make 100,004 and exceed
    // it. Expanding all the uses would copy about 100 MB.
    EXPECT_LE(copied, std::max<std::size_t>(md.size(), 100000));
}

std::string repeat(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

TEST(RangeInvariants, PathologicalInputsStayBounded) {
    const std::vector<std::string> inputs{
        std::string(20000, '['),
        std::string(20000, '*'),
        std::string(20000, '>'),
        std::string(10000, '`') + "a",
        repeat("${ $$ ", 5000),
        repeat("[[a|", 5000),
        repeat("*a _b ", 5000),
        repeat("[a](", 5000),
        [] {
            std::string s;
            // The indentation runs from 0 to 49 spaces and starts over, so lists are nested,
            // turned into continuation text and closed again and again.
            for (int i = 0; i < 3000; ++i) s += std::string(static_cast<std::size_t>(i % 50), ' ') + "- x\n";
            return s;
        }(),
        repeat("[x]: /u\n", 3000) + repeat("[x] ", 3000),
        // One definition list of many definitions, with and without terms between them.
        repeat(":\n", 8000),
        repeat("a\n: b\n", 4000),
        repeat("a\n:  b\n\n", 3000),
        // Deep nesting followed by lines that each open block would look at.
        std::string(5000, '>') + " a\n" + repeat("b\n", 5000),
        repeat("- ", 5000) + "a\n" + std::string(5000, '\n') + "  b\n",
        repeat("1. ", 5000) + "a\n",
        [] {
            std::string s;
            // Two more spaces on each line match the width of "- ", so each item opens inside the
            // one before, down to 150 levels.
            for (std::size_t depth = 0; depth < 150; ++depth) s += std::string(2 * depth, ' ') + "- a\n";
            return s;
        }(),
        repeat("*a **a ", 2000) + repeat("a** a* ", 2000),
        repeat("<div>\n\ntext\n\n", 2000),
        "| a | b |\n|---|---|\n" + repeat("| 1 | `2` |\n", 5000),
        // Openings of raw HTML whose end never comes, each of which looked for it to the end.
        "</" + repeat("<!--", 20000),
        repeat("<?", 20000),
        repeat("<![CDATA[", 10000),
        repeat("<!a", 20000),
        // Lines left blank inside a quote below thousands of open list items.
        "> " + repeat("- ", 5000) + "x\n" + repeat(">\n", 5000),
        // A wide table of short rows.
        repeat("|a", 1000) + "|\n" + repeat("|-", 1000) + "|\n" + repeat("a\n", 2000),
    };
    for (const std::string& md : inputs) {
        // Both option sets matter: an input aimed at an extension, such as "[[a|" or the long
        // definition list, takes another path through the parser when that extension is off.
        EXPECT_TRUE(check_invariants(md, Options::all()));
        EXPECT_TRUE(check_invariants(md, Options::none()));
    }
}

}  // namespace
}  // namespace md_parser
