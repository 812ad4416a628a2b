/*
 * Pins down how YAML text becomes nodes and JSON: scalar typing, exact messages with positions,
 * limits on depth and alias growth, and alias copies. The helpers report an unexpected outcome to
 * gtest and then return an empty fallback, so the calling test runs on. Random texts check that
 * results stay within the limits. The closing tests hold parse_json to the result of parse_node
 * followed by to_json, so a change in one reader's values or messages has to be matched in the
 * other.
 */
#include "base/yaml/yaml.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

using base::json::Value;
using base::yaml::Node;

// Returns null after a failed parse; the failure is already recorded, so a case that expects null
// cannot hide it.
Value json(std::string_view text) {
    auto v = base::yaml::parse_json(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message());
    return v ? *v : Value();
}

// The returned message includes the position text, which lets callers compare it whole or search
// it for a fragment.
std::string failure(std::string_view text) {
    auto v = base::yaml::parse_node(text);
    EXPECT_FALSE(v.has_value()) << text;
    return v ? std::string() : v.error().message;
}

// Each scalar is the value of `v`, so `v:` covers the empty one. The words `yes`, `no` and `on`
// stay strings, and a bare `!` forces a string while an unknown tag such as `!custom` leaves 12 a
// number. Infinities, NaN and the overflowing 1e999 become null in JSON. The integer
// 18446744073709551615 is kept exactly, and one more turns into a floating-point number.
TEST(YamlScalars, CoreSchemaTyping) {
    struct Case {
        const char* text;
        Value want;
    } cases[] = {
        {"v: null", nullptr},
        {"v: ~", nullptr},
        {"v:", nullptr},
        {"v: NULL", nullptr},
        {"v: true", true},
        {"v: False", false},
        {"v: TRUE", true},
        {"v: yes", "yes"},
        {"v: no", "no"},
        {"v: on", "on"},
        {"v: 42", 42},
        {"v: -7", -7},
        {"v: +12", 12},
        {"v: 007", 7},
        {"v: 0x1F", 31},
        {"v: 0o17", 15},
        {"v: 0b101", "0b101"},
        {"v: 1.5", 1.5},
        {"v: 1.0", 1.0},
        {"v: -.5", -0.5},
        {"v: 1e3", 1000.0},
        {"v: 2.", 2.0},
        {"v: .inf", nullptr},
        {"v: -.Inf", nullptr},
        {"v: .nan", nullptr},
        {"v: 2024-01-02", "2024-01-02"},
        {"v: 2024-01-02 10:00", "2024-01-02 10:00"},
        {"v: '42'", "42"},
        {"v: \"true\"", "true"},
        {"v: |\n  42\n", "42\n"},
        {"v: !!str 42", "42"},
        {"v: !!int \"42\"", 42},
        {"v: !!float 1", 1.0},
        {"v: ! 12", "12"},
        {"v: !custom 12", 12},
        {"v: 1_000", "1_000"},
        {"v: 0x", "0x"},
        {"v: 18446744073709551615", 18446744073709551615ull},
        {"v: -9223372036854775808", static_cast<long long>(INT64_MIN)},
        {"v: 18446744073709551616", 18446744073709551616.0},
        {"v: 0xFFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFFF"},
        {"v: 1e999", nullptr},
        {"v: -0", 0},
        {"v: hello world", "hello world"},
    };
    for (const auto& c : cases) {
        Value got = json(c.text);
        // Must stop here on failure, since the lookup below needs an object.
        ASSERT_TRUE(got.is_object()) << c.text;
        EXPECT_EQ(got.as_object().at("v"), c.want) << c.text;
    }
}

// A node keeps what JSON loses: `.inf` remains a Float with its source text, and a custom tag
// stays readable beside the string it marks.
TEST(YamlScalars, NodeKeepsKindTagAndText) {
    auto n = base::yaml::parse_node("a: .inf\nb: !foo bar\nc: [1, x]\n");
    ASSERT_TRUE(n.has_value());
    ASSERT_EQ(n->kind, Node::Kind::Mapping);
    ASSERT_EQ(n->entries.size(), 3u);
    EXPECT_EQ(n->entries[0].value.kind, Node::Kind::Float);
    EXPECT_EQ(n->entries[0].value.text, ".inf");
    EXPECT_EQ(n->entries[1].value.tag, "!foo");
    EXPECT_EQ(n->entries[1].value.kind, Node::Kind::String);
    EXPECT_EQ(n->entries[2].value.kind, Node::Kind::Sequence);
    EXPECT_EQ(n->entries[2].value.items[0].kind, Node::Kind::Int);
    // Marks count from 1: the key `c` opens the third line.
    EXPECT_EQ(n->entries[2].key.mark.line, 3u);
    EXPECT_EQ(n->entries[2].key.mark.column, 1u);
}

TEST(YamlDocuments, MappingsSequencesAndKeys) {
    EXPECT_EQ(json("b: 1\na: [x, {y: 2}]\n"),
              Value::object({{"a", Value::array({"x", Value::object({{"y", 2}})})}, {"b", 1}}));
    // Keys keep their written form and are not typed, so `0x10` does not become "16" and `~` does
    // not become null.
    EXPECT_EQ(json("1: one\ntrue: t\n~: n\n0x10: h\n"),
              Value::object({{"1", "one"}, {"true", "t"}, {"~", "n"}, {"0x10", "h"}}));
    EXPECT_EQ(json("{}"), Value(base::json::Object{}));
    // Text without any document reads as null, unlike `{}` above, which is an empty object.
    EXPECT_EQ(json(""), Value());
    EXPECT_EQ(json("# only a comment\n"), Value());
    EXPECT_EQ(json("---\nx: 1\n...\n"), Value::object({{"x", 1}}));
    // A leading UTF-8 byte order mark must not end up in the first key.
    EXPECT_EQ(json("\xEF\xBB\xBFx: 1"), Value::object({{"x", 1}}));
    // The alias makes the direct reader give up, so this value comes from the node tree.
    EXPECT_EQ(json("x: &a {k: v}\ny: *a\n"),
              Value::object({{"x", Value::object({{"k", "v"}})}, {"y", Value::object({{"k", "v"}})}}));
}

// The tree itself accepts a collection as a key; only the conversion refuses it.
TEST(YamlDocuments, ComplexKeyCannotBecomeJson) {
    auto n = base::yaml::parse_node("? [a, b]\n: v\n");
    ASSERT_TRUE(n.has_value());
    auto v = base::yaml::to_json(*n);
    ASSERT_FALSE(v.has_value());
    // Column 3 is the opening bracket, where the key begins, not the question mark.
    EXPECT_EQ(v.error().message(), "mapping keys must be scalars at line 1 column 3");
}

TEST(YamlErrors, MessagesCarryPositions) {
    struct Case {
        const char* text;
        const char* message;
        std::size_t line;
    } cases[] = {
        {"a: 1\na: 2\n", "duplicate field `a` at line 2 column 1", 2},
        {"x:\n  k: 1\n  'k': 2\n", "duplicate field `k` at line 3 column 3", 3},
        {"a: 1\n---\nb: 2\n", "more than one document at line 2 column 1", 2},
        {"a: *nope\n", "unknown anchor `nope` at line 1 column 4", 1},
        {"a: &x [1, *x]\n", "recursive alias `x` at line 1 column 11", 1},
        {"v: !!int abc\n", "invalid value for tag !!int: \"abc\" at line 1 column 4", 1},
        {"a: [1, 2\n",
         "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 4", 2},
        {"a: b: c\n", "mapping values are not allowed in this context at line 1 column 5", 1},
    };
    for (const auto& c : cases) {
        auto r = base::yaml::parse_node(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        // The position is checked twice, once as words in the message and once in the mark,
        // because callers may use either. The quoted 'k' clashes with a plain k since keys are
        // compared by text.
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().mark.line, c.line) << c.text;
    }
    // Only a fragment is compared for these two, an unescaped control character and a byte that
    // cannot occur in UTF-8.
    EXPECT_NE(failure("a: \"\x01\"").find("control characters"), std::string::npos);
    EXPECT_NE(failure("a: \xff\n").find("invalid"), std::string::npos);
}

TEST(YamlLimits, DepthIsBounded) {
    std::string deep(200, '[');
    deep += std::string(200, ']');
    // With 128 collections open, the bracket in column 129 would be the 129th level, which the
    // default limit refuses.
    EXPECT_EQ(failure(deep), "recursion limit exceeded at line 1 column 129");
    std::string ok(100, '[');
    ok += std::string(100, ']');
    EXPECT_TRUE(base::yaml::parse_node(ok).has_value());
    // Aliases count towards the depth of the tree they land in.
    std::string nested = "a: &a " + std::string(100, '[') + std::string(100, ']') + "\nb: " + std::string(60, '[') +
                         "*a" + std::string(60, ']') + "\n";
    // Each part fits alone. The alias sits under the mapping and 60 sequences, 61 levels, and the
    // copy brings 100 more, so the sum of 161 exceeds 128.
    EXPECT_NE(failure(nested).find("recursion limit exceeded"), std::string::npos);
}

TEST(YamlLimits, BillionLaughsIsRefused) {
    // The first sequence has 10 nodes, itself and nine scalars. Each following one has nine copies
    // of its predecessor plus itself: 91, then 820, and about 3.9 billion by `j`. The budget has
    // to stop this while the copies are still small.
    std::string text = "a: &a [x, x, x, x, x, x, x, x, x]\n";
    char prev = 'a';
    for (char c = 'b'; c <= 'j'; ++c) {
        text += std::string(1, c) + ": &" + c + " [";
        // Writes nine aliases to the previous anchor, with a comma before each but the first.
        for (int i = 0; i < 9; ++i) text += std::string(i ? ", *" : "*") + prev;
        text += "]\n";
        prev = c;
    }
    EXPECT_NE(failure(text).find("alias expansion limit exceeded"), std::string::npos);
    // Modest reuse is fine.
    EXPECT_TRUE(base::yaml::parse_node("d: &d {k: v}\nl: [*d, *d, *d]\n").has_value());
}

// The anchored node may be a finished value, a key still waiting for its value (`&k a: *k`), a key
// inside a closed mapping, or a node inside another anchored collection. When an anchor name is
// used twice, the alias takes the latest, so `c` is [2].
TEST(YamlAliases, CopyTheAnchoredNodeWhereverItLies) {
    struct Case {
        const char* text;
        Value want;
    } cases[] = {
        {"a: &k x\nb: *k\n", Value::object({{"a", "x"}, {"b", "x"}})},
        {"&k a: *k\n", Value::object({{"a", "a"}})},
        {"a: {&k b: c}\nd: *k\n", Value::object({{"a", Value::object({{"b", "c"}})}, {"d", "b"}})},
        {"a: {x: {y: &d [1, 2]}}\nb: *d\nc: [*d]\n",
         Value::object({{"a", Value::object({{"x", Value::object({{"y", Value::array({1, 2})}})}})},
                        {"b", Value::array({1, 2})},
                        {"c", Value::array({Value::array({1, 2})})}})},
        {"[&o [&i 1, *i], *o, *i]\n",
         Value::array({Value::array({1, 1}), Value::array({1, 1}), 1})},
        {"a: [&i 1, [&j [2, &s s]], {m: &v {n: 3}}]\nb: [*i, *j, *s, *v]\n",
         Value::object({{"a", Value::array({1, Value::array({Value::array({2, "s"})}),
                                           Value::object({{"m", Value::object({{"n", 3}})}})})},
                        {"b", Value::array({1, Value::array({2, "s"}), "s", Value::object({{"n", 3}})})}})},
        {"a: &x [1]\nb: &x [2]\nc: *x\n",
         Value::object({{"a", Value::array({1})}, {"b", Value::array({2})}, {"c", Value::array({2})}})},
    };
    // All these texts hold an alias, so json() reaches the tree builder for each.
    for (const auto& c : cases) EXPECT_EQ(json(c.text), c.want) << c.text;
}

// Anchors nested in one another around large alias copies: each level used to keep a copy
// of everything below it, so a few kilobytes of text held gigabytes.
TEST(YamlLimits, NestedAnchorsHoldNoCopies) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the cap";
#else
    // The anchored sequence has 4001 nodes and is copied 100 times in the innermost of 120 nested
    // anchors, about 400,000 nodes. One copy of that per level would come to some 48 million. The
    // nesting peaks at 122 levels, the mapping, the 120 sequences and the copied one, so the depth
    // limit does not interfere.
    std::string text = "a: &a [";
    for (int i = 0; i < 4000; ++i) text += "x, ";
    text += "]\nb: ";
    for (int i = 0; i < 120; ++i) text += "&n" + std::to_string(i) + " [";
    for (int i = 0; i < 100; ++i) text += "*a, ";
    text += std::string(120, ']') + "\n";
    // In a child held to 1 GiB of address space.
    auto parse_capped = [&text] {
        rlimit cap{};
        // Lowering the hard limit as well is harmless to the other tests, as the death test runs
        // this in its own process.
        cap.rlim_cur = cap.rlim_max = rlim_t{1} << 30;
        setrlimit(RLIMIT_AS, &cap);
        // The exit code carries the outcome to the parent: 0 only when the parse succeeds under
        // the cap.
        std::exit(base::yaml::parse_node(text).has_value() ? 0 : 1);
    };
    EXPECT_EXIT(parse_capped(), ::testing::ExitedWithCode(0), ".*");
#endif
}

// Nodes in a tree and its nesting depth in collections.
std::pair<std::size_t, std::size_t> measure(const Node& n) {
    // Keys count as nodes too: `a: [1]` has four, the mapping, its key, the sequence and the item,
    // with a depth of 2.
    std::size_t nodes = 1, depth = 0;
    auto take = [&](const Node& child) {
        auto [c, d] = measure(child);
        nodes += c;
        depth = std::max(depth, d);
    };
    for (const Node& item : n.items) take(item);
    for (const auto& e : n.entries) {
        take(e.key);
        take(e.value);
    }
    // An empty collection still adds one level, while a scalar adds none.
    return {nodes, n.is_scalar() ? 0 : depth + 1};
}

TEST(YamlLimits, RandomInputNeverCrashes) {
    const std::string alphabet = "ab: -?[]{},&*!|>'\"#%@`\n\t \\x01.~";
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    base::yaml::Options options;
    // Small limits let texts of about a hundred characters reach them.
    options.max_depth = 16;
    options.alias_base_budget = 50;
    options.alias_factor = 2;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        std::size_t len = rng() % 120;
        for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
        // Bias towards anchors and aliases that resolve.
        if (round % 3 == 0) text = "x: &x [" + text + "]\ny: [*x, *x, *x]\n";
        auto r = base::yaml::parse_node(text, options);
        if (r) {
            auto [nodes, depth] = measure(*r);
            EXPECT_LE(depth, options.max_depth) << text;
            // Expanded nodes may reach the base plus the factor times the written nodes, and the
            // written ones come on top, hence factor + 1. The text size plus 2 serves as the
            // ceiling for written nodes.
            EXPECT_LE(nodes, options.alias_base_budget + (options.alias_factor + 1) * (text.size() + 2)) << text;
            // The conversion may fail on a collection key, so its outcome is left open; it only
            // has to return.
            auto v = base::yaml::to_json(*r);
            (void)v;
        } else {
            EXPECT_FALSE(r.error().message.empty());
        }
    }
}

// parse_json against the node tree turned into JSON: the same value or the same message.
void expect_same_as_tree(const std::string& text, const base::yaml::Options& options) {
    // For a text with an alias or a collection key parse_json takes the tree route as well; for
    // the rest this compares two separate readers.
    auto direct = base::yaml::parse_json(text, options);
    auto node = base::yaml::parse_node(text, options);
    auto tree = node ? base::yaml::to_json(*node) : base::Result<Value>(std::unexpected(node.error().to_error()));
    // Leaves only this helper on a mismatch, before either result is read as the wrong kind; the
    // caller continues with its next text.
    ASSERT_EQ(direct.has_value(), tree.has_value()) << text;
    if (direct)
        EXPECT_EQ(*direct, *tree) << text;
    else
        EXPECT_EQ(direct.error().message(), tree.error().message()) << text;
}

TEST(YamlJson, ReadsAsTheNodeTreeDoes) {
    const char* documents[] = {
        "title: T\ndate: 2024-03-01 10:00\ntags: [a/b, c]\nweight: 3\ndraft: false\n",
        "a: {b: [1, 2.5, ~, 'q', \"x\\ny\"], c: {}}\nd: |\n  block\n",
        "!!str 1: v\n!!int 2: w\n",
        "!!int x: v\n",
        "a: 1\nb:\n  a: 1\n  a: 2\n",
        "a: [1, {k: v, k: w}]\n",
        "a: &x [1]\nb: *x\n",
        "? [a, b]\n: v\nz: 1\nz: 2\n",
        "? {k: v}\n: 1\n",
        "- a\n- b: c\n  d: e\n",
        "x: 1\n---\ny: 2\n",
        "v: !!float abc\n",
        "a: [1, 2\n",
        "plain scalar\n",
        "",
    };
    // The mix includes texts where the order of errors matters: after the key `[a, b]` a repeated
    // `z` follows, and the duplicate must be reported, since the tree fails on it before any
    // conversion to JSON.
    for (const char* text : documents) expect_same_as_tree(text, {});
    base::yaml::Options shallow;
    // At a limit of 2, `a: [1]` just fits and `a: [[1]]` does not. The nested key is handed to the
    // tree, which then reports the depth.
    shallow.max_depth = 2;
    for (const char* text : {"a: [[1]]\n", "a: [1]\n", "? [[a]]\n: v\n"}) expect_same_as_tree(text, shallow);
}

TEST(YamlJson, RandomInputReadsAsTheNodeTreeDoes) {
    const std::string alphabet = "ab: -?[]{},&*!|>'\"#%@`\n\t \\x01.~";
    std::mt19937 rng(777);
    base::yaml::Options options;
    // A low limit lets short runs of brackets reach the depth error in both readers.
    options.max_depth = 8;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        std::size_t len = rng() % 80;
        for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
        expect_same_as_tree(text, options);
    }
}

}  // namespace
