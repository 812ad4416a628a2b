/*
 * Pins the bytes produced by the JSON writer, both when driven call by call and when a `Value`
 * tree is dumped. The streaming tests append to a string owned by the test, so that string must
 * outlive the `Writer`. Escaping is checked first through `append_quoted` alone, then for object
 * keys. Compact and pretty layouts are compared as whole strings, so separators and indents count
 * as much as values.
 */
#include "base/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using base::json::Array;
using base::json::Object;
using base::json::Style;
using base::json::Value;
using base::json::Writer;

std::string json_quoted(std::string_view s) {
    std::string out;
    base::json::append_quoted(out, s);
    return out;
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Only quotes, backslashes and bytes below 0x20 are escaped; 0x7f, slashes and even the
    // invalid UTF-8 pair FF FE pass through. The control-byte row gives its length, 4, because its
    // leading NUL would otherwise end the string at once. The last rows put the escaped character
    // at offsets 16, 8 and 0, after or before a run of plain text.
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"\x1b[0m", R"("\u001b[0m")"},
        {"a/b</script>", R"("a/b</script>")"},
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
        {"\xff\xfe", "\"\xff\xfe\""},
        {"0123456789abcdef\"0123456789abcdef", R"("0123456789abcdef\"0123456789abcdef")"},
        {"01234567\n", R"("01234567\n")"},
        {"\n01234567", R"("\n01234567")"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_quoted(c.in), c.out) << c.out;
}

TEST(JsonWriter, EscapesEveryControlByte) {
    for (int c = 0; c < 0x20; ++c) {
        // The 16 trailing plain bytes make a 17-byte input with the control byte in front. Index 0
        // of the output is the opening quote, so the escape must start at index 1.
        std::string out = json_quoted(std::string(1, static_cast<char>(c)) + "xxxxxxxxxxxxxxxx");
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out[1], '\\') << c;
    }
}

TEST(JsonWriter, EnvelopeCompact) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.key("ok").boolean(true);
    w.key("data").begin_object();
    w.key("path").string("notes");
    w.key("entries").begin_array().end_array();
    // The largest 64-bit value must keep all its digits; passing through a double would round it
    // to 18446744073709551616.
    w.key("size").u64(UINT64_MAX);
    w.key("mtimeMs").u64(0);
    w.key("delta").i64(-5);
    w.key("branch").null();
    w.key("ratio").f64(0.5);
    // JSON has no infinity, so the value becomes null and the key stays.
    w.key("inf").f64(std::numeric_limits<double>::infinity());
    // The text is inserted as it stands, without quotes, but still gets its comma from the writer.
    w.key("raw").raw_json(R"({"a":1})");
    w.end_object();
    w.end_object();
    EXPECT_EQ(out, R"({"ok":true,"data":{"path":"notes","entries":[],"size":18446744073709551615,)"
                   R"("mtimeMs":0,"delta":-5,"branch":null,"ratio":0.5,"inf":null,"raw":{"a":1}}})");
}

TEST(JsonWriter, AppendsToExistingText) {
    // Text already in the string is kept, and the array's first element takes no comma.
    std::string out = "data: ";
    Writer(out).begin_array().u64(1).string("x").end_array();
    EXPECT_EQ(out, R"(data: [1,"x"])");
}

// Keys are given out of order, and 1 sits beside 1.0 so the dumps show that a double keeps its
// ".0".
Value sample() {
    Value v = Value::object({
        {"b", Value::array({1, -2, 1.0, "s", nullptr, true})},
        {"a", Value::object({})},
        {"c", Value::array({})},
        {"d", Value::object({{"z", false}, {"y", Value::array({Value::array({})})}})},
    });
    return v;
}

TEST(JsonWriter, ValueCompactSortsKeys) {
    EXPECT_EQ(sample().dump(), R"({"a":{},"b":[1,-2,1.0,"s",null,true],"c":[],"d":{"y":[[]],"z":false}})");
    EXPECT_EQ(Value(std::nan("")).dump(), "null");
    // Exponents carry no plus sign and no zero padding: `1e16`, not `1e+16`.
    EXPECT_EQ(Value(1e16).dump(), "1e16");
    EXPECT_EQ(Value(1.5e-7).dump(), "1.5e-7");
}

// Empty containers stay on one line at any depth: "y" opens over several lines, but the empty
// array inside it is just `[]`.
TEST(JsonWriter, ValuePretty) {
    EXPECT_EQ(sample().dump_pretty(),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    -2,\n"
              "    1.0,\n"
              "    \"s\",\n"
              "    null,\n"
              "    true\n"
              "  ],\n"
              "  \"c\": [],\n"
              "  \"d\": {\n"
              "    \"y\": [\n"
              "      []\n"
              "    ],\n"
              "    \"z\": false\n"
              "  }\n"
              "}");
    EXPECT_EQ(Value("x").dump_pretty(), "\"x\"");
    EXPECT_EQ(Value::object({}).dump_pretty(), "{}");
}

TEST(JsonWriter, PrettyTypedRecord) {
    std::string out;
    Writer w(out, Style::Pretty);
    w.begin_object();
    w.key("preview").begin_object();
    w.key("reveal_private_zones").boolean(true);
    w.end_object();
    w.end_object();
    // The writer adds no final line feed, so the caller appends it.
    out += '\n';
    EXPECT_EQ(out, "{\n  \"preview\": {\n    \"reveal_private_zones\": true\n  }\n}\n");
}

TEST(JsonWriter, KeysAreEscaped) {
    Value v = Value::object({{"a\"b\n", 1}});
    EXPECT_EQ(v.dump(), R"({"a\"b\n":1})");
}

}  // namespace
