/*
 * Tests the analysis that tells from a pattern's text which bytes a match can start with and which
 * bytes it must hold, along with the line record and the pattern set used for searching. Small
 * tables pin the analysis for single constructs. Larger tests take the patterns of the built-in
 * grammars, run them over the sample lines and compare what the regex engine finds with what the
 * analysis promised, or the combined search with a plain one. Patterns whose result depends on
 * where the search began are removed first.
 */
#include "render/code_highlight/first_bytes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/json/reader.hpp"
#include "render/code_highlight/regex_set.hpp"
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"

namespace {

namespace ch = vantle_publish_core::render::code_highlight;

// Lists the bytes in ascending order, so expected strings must be written in that order too: "Kk"
// and not "kK". Bytes from 128 upwards are left out, and the tests check those separately.
std::string ascii_of(const ch::ByteSet& set) {
    std::string out;
    for (unsigned b = 0; b < 128; ++b) {
        if (set.test(b)) {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// An optional part adds its own bytes and lets those of the next part in: in "(?:a|b)?c+" the
// group may be skipped, which gives a, b and c. A lookahead counts in the same way, while a
// lookbehind adds nothing because it concerns text before the start.
TEST(FirstBytes, WhereAMatchCanStart) {
    struct Case {
        const char* pattern;
        const char* ascii;  // the ASCII bytes of the set
        bool non_ascii;
    } cases[] = {
        {"abc|x", "ax", false},
        {"(?i)k", "Kk", true},
        {"[]-]z", "-]", false},
        {"\\s*(/)", "\t\n\v\f\r /", true},
        {"(?<=[=(])\\s*(?=\\{)", "\t\n\v\f\r {", true},
        {"(?:a|b)?c+", "abc", false},
        {"\\p{upper}", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        {"x{2}|y{0,1}z", "xyz", false},
        {"\\.\\d", ".", false},
        {"[[:digit:]_]", "0123456789_", true},
        {"(?#note)a{,2}b", "ab", false},
    };
    for (const Case& c : cases) {
        const ch::FirstBytes first = ch::first_bytes(c.pattern);
        ASSERT_TRUE(first.known) << c.pattern;
        EXPECT_EQ(ascii_of(first.bytes), c.ascii) << c.pattern;
        // 0xC3 begins two-byte UTF-8 characters such as é and stands here for all non-ASCII text.
        // (?i)k expects it because k also matches the Kelvin sign when case is ignored.
        EXPECT_EQ(first.bytes.test(0xC3), c.non_ascii) << c.pattern;
    }
    // A closing bracket directly after [^ is a member of the class and not its end, so this class
    // excludes both ] and a.
    const ch::FirstBytes negated = ch::first_bytes("[^]a]");
    EXPECT_FALSE(negated.bytes.test(']') || negated.bytes.test('a'));
    EXPECT_TRUE(negated.bytes.test('b') && negated.bytes.test(0xE2));
}

TEST(FirstBytes, PatternsThatCanStartAnywhere) {
    // These either can match without consuming a byte or use a construct for which the analysis
    // gives the full set. The full set rules out no start, so it costs speed but cannot lose a
    // match.
    for (const char* pattern : {"a*", "(?=$)", "\\b", "(?x) a", "(?~ab)", "[a[b]]", "(?!x)", "\\1a", "\\Qa", "(a"}) {
        EXPECT_TRUE(ch::first_bytes(pattern).bytes.all()) << pattern;
    }
    // \G ties a match to the place where the search began, and \K moves the reported start behind
    // text already matched. For both, the start is not decided by the text alone.
    EXPECT_TRUE(ch::first_bytes("\\Ga").start_dependent);
    EXPECT_TRUE(ch::first_bytes("a\\Kb").start_dependent);
    EXPECT_FALSE(ch::first_bytes("ab").start_dependent);
}

// The required set means that at least one of its bytes occurs, not all of them: "x|yz" gives x
// and y, one from each branch. If a branch can be empty, as in "x|y?", nothing is required. For
// "(?=.*\()\w+" the parenthesis may lie beyond the end of the match.
TEST(FirstBytes, BytesEveryMatchHolds) {
    struct Case {
        const char* pattern;
        const char* ascii;  // the ASCII bytes of the required set; null: none known
    } cases[] = {
        {"abc", "a"},           {"(?i)(\\s*(css))(`)", "`"},
        {"a?b*c+", "c"},        {"x|yz", "xy"},
        {"(?=.*\\()\\w+", "("}, {"(?<=a)b", "b"},
        {"(?!x)y", "y"},        {"\\1a", "a"},
        {"x|y?", nullptr},      {"a*", nullptr},
        {"(?=x)?", nullptr},    {"(?x) a", nullptr},
    };
    for (const Case& c : cases) {
        const ch::FirstBytes first = ch::first_bytes(c.pattern);
        if (!c.ascii) {
            EXPECT_FALSE(first.required.has_value()) << c.pattern;
            continue;
        }
        ASSERT_TRUE(first.required.has_value()) << c.pattern;
        EXPECT_EQ(ascii_of(*first.required), c.ascii) << c.pattern;
    }
}

// The match and end patterns of a grammar file.
void collect_patterns(const base::json::Value& v, std::vector<std::string>& out) {
    if (v.is_object()) {
        for (const auto& [key, child] : v.as_object()) {
            // A non-string under one of these keys, such as an entry that happens to be named
            // "end", is searched like any other child, so patterns nested in it are still found.
            if ((key == "match" || key == "begin" || key == "end" || key == "while") && child.is_string()) {
                out.push_back(child.as_string());
            } else {
                collect_patterns(child, out);
            }
        }
    } else if (v.is_array()) {
        for (const auto& child : v.as_array()) {
            collect_patterns(child, out);
        }
    }
}

// A file that cannot be read or parsed gives an empty list and no error of its own, so callers
// that rely on patterns assert that the list is not empty.
std::vector<std::string> grammar_patterns(const char* name) {
    std::ifstream in(ch::builtin_grammar_dir() / (std::string(name) + ".json"));
    std::stringstream text;
    text << in.rdbuf();
    auto grammar = base::json::parse(text.str());
    std::vector<std::string> patterns;
    if (grammar) {
        collect_patterns(*grammar, patterns);
    }
    // The tests try a pattern at one place at a time and compare that with longer searches, which
    // only agree if the match does not depend on where the search began. Erasing returns the next
    // element, so the iterator moves on in only one of the two cases.
    for (auto it = patterns.begin(); it != patterns.end();) {
        it = ch::first_bytes(*it).start_dependent ? patterns.erase(it) : it + 1;
    }
    return patterns;
}

// Kept in a static so the returned reference stays valid. The lines mix several languages and
// include multi-byte characters and an otherwise empty line; each ends in a newline.
const std::vector<std::string>& sample_lines() {
    static const std::vector<std::string> lines = {
        "const re = /^[a-z]+\\d*$/i; // x\n",
        "  if (!(key in parsed)) parsed[key] = `v ${a + 1}`;\n",
        "class Counter<'a> { static #n = 0x1f; get label() { return \"\\\"q\"; } }\n",
        "def f(a: int = 1_000) -> str:  # c\n",
        "    return f\"{self.name:<20}\" + r'\\.md$' if x else None\n",
        "#[derive(Debug)] pub fn top(&self) -> Vec<(&'a str, usize)> { all.sort(); }\n",
        "/* one */ <div class=\"a\">&amp; caf\xc3\xa9 \xe2\x84\xaa</div> $VAR @at\n",
        "\t\tSELECT * FROM t WHERE a <= 2.5e3 AND b LIKE 'x%';\n",
        "\n",
    };
    return lines;
}

const char* const grammars[] = {"javascript", "python", "rust", "html", "css", "shellscript", "sql", "markdown"};

TEST(FirstBytes, NoMatchOfTheBuiltInGrammarsStartsOutsideTheSet) {
    std::size_t checked = 0;
    for (const char* name : grammars) {
        const auto patterns = grammar_patterns(name);
        ASSERT_FALSE(patterns.empty()) << name;
        for (const std::string& pattern : patterns) {
            auto one = ch::RegexSet::compile({pattern}, nullptr, {1'000'000, 10'000'000});
            const ch::FirstBytes first = ch::first_bytes(pattern);
            ch::SearchLine line;
            std::size_t key = 0;
            for (const std::string& text : sample_lines()) {
                line.reset(text, key++);
                // Stops before the end of the text, because a match there has no first byte to
                // look up.
                for (std::size_t at = 0; at < text.size(); ++at) {
                    ch::RegexMatch m;
                    // Giving the same place as first and last start tries the pattern only there.
                    // A search that returns an error counts as no match.
                    if (one->search(line, at, at, m).value_or(false)) {
                        ++checked;
                        EXPECT_TRUE(first.bytes.test(static_cast<unsigned char>(text[at])))
                            << name << ": " << pattern << " at " << at << " of " << text;
                    }
                }
            }
        }
    }
    // Guards against passing without evidence: if hardly any pattern matched the samples, the
    // check inside the loops would have proved nothing.
    EXPECT_GT(checked, 1000u);
}

// Matches found place by place with the pattern as one alternative beside one that never matches,
// which hides what the pattern requires, each with a byte of the required set at or after its start.
TEST(FirstBytes, EveryMatchOfTheBuiltInGrammarsHoldsARequiredByte) {
    std::vector<std::string> lines = sample_lines();
    lines.push_back("const q = sql`SELECT 1`; a(css`a{}`, /* html */ `<b>`);\n");
    std::size_t checked = 0;
    for (const char* name : {"javascript", "python", "html", "css", "sql", "markdown", "es-tag-sql", "es-tag-css"}) {
        const auto patterns = grammar_patterns(name);
        ASSERT_FALSE(patterns.empty()) << name;
        for (const std::string& pattern : patterns) {
            const ch::FirstBytes first = ch::first_bytes(pattern);
            if (!first.required) {
                continue;
            }
            // The group keeps the pattern's own alternatives together, and (?!) never matches, so
            // the matches stay the same. With the bare pattern, a wrong required set could make
            // the search skip the very match that would expose it.
            const std::string hidden = "(?:" + pattern + ")|(?!)";
            ASSERT_FALSE(ch::first_bytes(hidden).required.has_value()) << hidden;
            auto one = ch::RegexSet::compile({hidden}, nullptr, {1'000'000, 10'000'000});
            ch::SearchLine line;
            std::size_t key = 0;
            for (const std::string& text : lines) {
                line.reset(text, key++);
                // Includes the end of the text. A match there has no byte left to hold, so it
                // fails the check below, as it should for a pattern with a required set.
                for (std::size_t at = 0; at <= text.size(); ++at) {
                    ch::RegexMatch m;
                    if (!one->search(line, at, at, m).value_or(false)) {
                        continue;
                    }
                    ++checked;
                    bool held = false;
                    // Looks on to the end of the text and not just to the end of the match, since
                    // a lookahead may have found the byte further on.
                    for (std::size_t i = at; i < text.size() && !held; ++i) {
                        held = first.required->test(static_cast<unsigned char>(text[i]));
                    }
                    EXPECT_TRUE(held) << name << ": " << pattern << " at " << at << " of " << text;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000u);
}

// A narrowed line answers for its own text only; widened again it answers as a fresh one, for
// short lines and for long ones kept in blocks.
TEST(SearchLineRecord, NarrowAndWidenAnswerAsAFreshRecord) {
    for (std::size_t length : {std::size_t{40}, std::size_t{9000}}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            // The filler uses only the letters a to g, so each of the two marks put in below
            // occurs exactly once.
            text += static_cast<char>('a' + i % 7);
        }
        text.replace(length / 2, 1, "!");
        text.replace(length - 3, 1, "?");
        ch::ByteSet bang, question;
        bang.set('!');
        question.set('?');
        ch::SearchLine line, fresh;
        line.reset(text, 1);
        fresh.reset(text, 1);
        // For length 40 the marks sit at 20 and 37, and narrowing keeps bytes 0 to 19. The first
        // mark is the first byte cut off, so an error of one at the edge would show.
        line.narrow(length / 4, length / 2, 2);
        EXPECT_TRUE(line.text() == std::string_view(text).substr(0, length / 2));
        EXPECT_FALSE(line.any_from(bang, length / 4)) << length;
        EXPECT_FALSE(line.any_from(question, length / 4)) << length;
        // Takes the full text and its earlier key again, after which the record must agree with
        // the fresh one at each place, the end included.
        line.widen(text, length / 4, 1);
        for (std::size_t at = 0; at <= length; ++at) {
            ASSERT_EQ(line.any_from(bang, at), fresh.any_from(bang, at)) << length << " at " << at;
            ASSERT_EQ(line.any_from(question, at), fresh.any_from(question, at)) << length << " at " << at;
        }
        EXPECT_TRUE(fresh.any_from(bang, length / 4));
        // Only lines shorter than exact_line_bytes promise an exact answer. For longer ones
        // any_from may still say yes just behind the last such byte, so nothing is asserted for
        // them.
        EXPECT_FALSE(length < ch::SearchLine::exact_line_bytes && fresh.any_from(bang, length / 2 + 1));
    }
}

// The leftmost match over many patterns, searched from successive places as the parser does,
// equals trying each place and each pattern in order.
TEST(RegexSetSearch, LeftmostMatchOfManyPatternsEqualsTryingEachPlace) {
    const ch::RegexLimits limits{1'000'000, 10'000'000};
    for (const char* name : grammars) {
        const auto patterns = grammar_patterns(name);
        for (std::size_t chunk = 0; chunk < patterns.size(); chunk += 80) {
            const std::vector<std::string> sources(patterns.begin() + chunk,
                                                   patterns.begin() + std::min(patterns.size(), chunk + 80));
            std::vector<std::size_t> kept;
            auto set = ch::RegexSet::compile(sources, &kept, limits);
            std::vector<std::unique_ptr<ch::RegexSet>> singles;
            // The set numbers its patterns by their position among those it kept. Building the
            // single patterns in the same order makes got.pattern and the index i below
            // comparable.
            for (std::size_t i : kept) {
                singles.push_back(ch::RegexSet::compile({sources[i]}, nullptr, limits));
            }
            ch::SearchLine line;
            std::size_t key = 0;
            for (const std::string& text : sample_lines()) {
                line.reset(text, key++);
                for (std::size_t from = 0; from <= text.size();) {
                    ch::RegexMatch got;
                    const bool found = set->search(line, from, text.size(), got).value_or(false);
                    std::optional<std::pair<std::size_t, std::size_t>> want;  // start, pattern
                    // Places form the outer loop, so an earlier start wins over a lower pattern
                    // number: pattern 5 at place 3 beats pattern 0 at place 4. The number decides
                    // only between matches at the same place.
                    for (std::size_t at = from; at <= text.size() && !want; ++at) {
                        for (std::size_t i = 0; i < singles.size() && !want; ++i) {
                            ch::RegexMatch m;
                            if (singles[i]->search(line, at, at, m).value_or(false)) {
                                want = {at, i};
                            }
                        }
                    }
                    ASSERT_EQ(found, want.has_value()) << name << " from " << from << " of " << text;
                    if (!found) {
                        break;
                    }
                    ASSERT_EQ(std::pair(got.start(), got.pattern), *want) << name << " from " << from << " of " << text;
                    // An empty match moves on by one byte, as searching again from the same place
                    // would find it for ever. At the end of the text this step also ends the loop.
                    from = got.end() > got.start() ? got.end() : got.start() + 1;
                }
            }
        }
    }
}

}  // namespace
