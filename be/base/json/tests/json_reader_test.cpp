/*
 * Pins down what the reader accepts, the exact wording of its refusals and the position given with
 * each. Full parsing and skipping are tested apart, because skipping checks less and has no depth
 * limit. Most tests are tables of input and expected text, where a value is shown by its compact
 * dump and a fault by its described message. The rest build long or deep inputs to reach number
 * limits, nesting limits and the word-wise string scan.
 */
#include "base/json/reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::json::Fault;
using base::json::parse;
using base::json::Reader;
using base::json::Value;

struct ReadCase {
    std::string input;
    // Compact text of the value, or the error message with its position.
    std::string expected;
};

// Folds both results into one string, so a single table can hold accepted and refused inputs side
// by side.
std::string outcome(std::string_view text) {
    auto v = parse(text);
    return v ? v->dump() : v.error().message();
}

TEST(JsonReader, Values) {
    const ReadCase cases[] = {
        {"null", "null"},
        {" \t\n\r[ ]\n", "[]"},
        {"true", "true"},
        {"false", "false"},
        {"0", "0"},
        {"-1", "-1"},
        {"-0", "-0.0"},
        {"1.0", "1.0"},
        {"1E2", "100.0"},
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {"2.5e+3", "2500.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e18"},
        {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\b\f\n\r\t")"},
        {R"("\u00e9\u0001")", "\"\xc3\xa9\\u0001\""},
        {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
        {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
        {R"({"b":1,"a":[true,{}],"b":2})", R"({"a":[true,{}],"b":2})"},
        {R"({ "k" : "v" , "n" : null })", R"({"k":"v","n":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

TEST(JsonReader, MalformedMessagesAndPositions) {
    const ReadCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"{\n\"a\": tru}", "expected ident at line 2 column 9"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1.5e309", "number out of range at line 1 column 8"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {R"("a\x")", "invalid escape at line 1 column 4"},
        {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
        {R"("\u12zz")", "invalid escape at line 1 column 7"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"{}\n\n  }", "trailing characters at line 3 column 3"},
        {"[1]\n", "[1]"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

// The digits before an exponent move the value as much as the exponent does: with 200,000 of
// them an exponent of 200,400 is still too large or small enough to decide the outcome.
TEST(JsonReader, LongDigitRunsBesideLargeExponents) {
    const std::string zeros(200000, '0');
    // The 1 stands at decimal place 200,001, so the value is 10^(200400 - 200001) = 10^399, beyond
    // the largest double of about 1.8 * 10^308.
    const std::string tiny_digits_huge_exponent = "[0." + zeros + "1e200400]";
    // The fault is placed on the last digit of the exponent, one byte before the closing bracket,
    // hence size() - 1.
    EXPECT_EQ(outcome(tiny_digits_huge_exponent),
              "number out of range at line 1 column " + std::to_string(tiny_digits_huge_exponent.size() - 1));
    // Here the digits make 10^200000 and the exponent brings it down to 10^-400, which rounds to
    // zero and is no fault.
    EXPECT_EQ(outcome("[1" + zeros + "e-200400]"), "[0.0]");
}

// 127 open containers are accepted and the 128th is refused at its opening byte. Objects count the
// same way: each opening is 5 bytes long, so the 128th brace is byte 127 * 5 + 1 = 636. The
// objects are left unclosed because the limit is met first.
TEST(JsonReader, DepthLimit) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok).has_value());
    std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(outcome(deep), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 200; ++i) objects += R"({"a":)";
    EXPECT_EQ(outcome(objects), "recursion limit exceeded at line 1 column 636");
}

// A hundred thousand nested arrays must be skipped without the refusal parse gives at 128.
TEST(JsonReader, SkipAnyDepth) {
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Reader r(deep);
    ASSERT_TRUE(r.skip_value().has_value());
    EXPECT_TRUE(r.end().has_value());

    // The skipper words some faults differently: [1,] is a missing value here, not a trailing
    // comma. It also passes over a lone surrogate and over 1e999, which parse refuses, but it
    // still checks number syntax and escape letters. An empty expectation means that the value was
    // skipped.
    const ReadCase cases[] = {
        {R"({"a":[1,{"b":null}],"c":"\u0041"} )", ""},
        {"[1,]", "expected value at line 1 column 4"},
        {R"({"a":1,})", "key must be a string at line 1 column 8"},
        {R"({"a":1 2})", "expected `,` or `}` at line 1 column 8"},
        {"[[1] 2]", "expected `,` or `]` at line 1 column 6"},
        {"[[[", "EOF while parsing a list at line 1 column 3"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"("\q")", "invalid escape at line 1 column 3"},
        {R"(["\ud800"])", ""},
        {"[01]", "invalid number at line 1 column 3"},
        {"[1e999]", ""},
    };
    for (const auto& c : cases) {
        Reader reader(c.input);
        auto skipped = reader.skip_value();
        // A fault holds an offset; describe needs the same input to turn it into a line and
        // column.
        std::string got = skipped ? "" : base::json::describe(c.input, skipped.error());
        EXPECT_EQ(got, c.expected) << c.input;
    }
}

// A scalar is read to its end so that the message can quote it, which puts the position on its
// last byte. Arrays and objects are named without being read, so the column stays 0. If the text
// is no value at all, as with ? or nope, the syntax fault is returned instead of the type message.
// 3.0 keeps its fraction, so it is not mistaken for an integer.
TEST(JsonReader, InvalidTypeNamesTheValue) {
    const ReadCase cases[] = {
        {"null", "invalid type: null, expected a string at line 1 column 4"},
        {" true", "invalid type: boolean `true`, expected a string at line 1 column 5"},
        {"-5", "invalid type: integer `-5`, expected a string at line 1 column 2"},
        {"1.5", "invalid type: floating point `1.5`, expected a string at line 1 column 3"},
        {"3.0", "invalid type: floating point `3.0`, expected a string at line 1 column 3"},
        {"1e100", "invalid type: floating point `1e100`, expected a string at line 1 column 5"},
        {R"("a\"b\n")", R"(invalid type: string "a\"b\n", expected a string at line 1 column 8)"},
        {"[1]", "invalid type: sequence, expected a string at line 1 column 0"},
        {"{}", "invalid type: map, expected a string at line 1 column 0"},
        {"?", "expected value at line 1 column 1"},
        {"nope", "expected ident at line 1 column 2"},
    };
    for (const auto& c : cases) {
        Reader reader(c.input);
        Fault f = reader.invalid_type("a string");
        EXPECT_EQ(base::json::describe(c.input, f), c.expected) << c.input;
    }
}

// Strings are scanned eight bytes at a time: a byte that ends a plain run at each place of a
// word, after plain text of each length, reads as it would one byte at a time.
TEST(JsonReader, EveryPlaceOfAnEndingByteInAWord) {
    // One way to end a run of plain bytes: an escape, a multi-byte character, or a byte that must
    // be refused.
    struct Ending {
        std::string written;
        std::string read;  // empty: refused with `message`
        std::string message;
    };
    const Ending endings[] = {
        {"\\\"", "\"", ""},
        {"\\n", "\n", ""},
        {"\\u00e9", "\xc3\xa9", ""},
        {"\xc3\xa9", "\xc3\xa9", ""},
        {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\xff", "", "invalid unicode code point"},
    };
    // Lengths 0 to 16 put the ending byte at each of the eight places of a word, both near the
    // start of the string and after at least one full word of plain text.
    for (std::size_t before = 0; before < 17; ++before) {
        for (const auto& e : endings) {
            const std::string plain(before, 'a');
            // Ten plain bytes follow the ending, enough for the scan to take up whole words again
            // after it.
            const std::string text = "[\"" + plain + e.written + "bcdefghijk\",1]";
            auto value = parse(text);
            if (e.read.empty()) {
                ASSERT_FALSE(value.has_value()) << text;
                // Just the start of the message is compared, because the column moves with the
                // length of the plain run.
                EXPECT_TRUE(value.error().message().starts_with(e.message)) << text << ": " << value.error().message();
                continue;
            }
            ASSERT_TRUE(value.has_value()) << text << ": " << value.error().message();
            EXPECT_EQ(*value, Value::array({plain + e.read + "bcdefghijk", 1})) << text;
            Reader skipping(text);
            ASSERT_TRUE(skipping.skip_value().has_value()) << text;
            // The array is the whole text, so skipping must stop exactly at its end. A scan that
            // ran past the closing quote or stopped early would show here.
            EXPECT_EQ(skipping.offset(), text.size()) << text;
        }
    }
}

// The inputs sit where writing is delicate: quotes, a backslash, a control byte, numbers with
// exponents, the largest u64 and empty containers. Values are compared, not texts, so compact and
// indented output must both read back to the same thing.
TEST(JsonReader, RoundTripsWriterOutput) {
    Value v = Value::object({
        {"text", "line\n\"quoted\" \\ / caf\xc3\xa9 \x01"},
        {"numbers", Value::array({0, -1, 1.5, 1e16, 1.5e-7, 18446744073709551615ull})},
        {"nested", Value::object({{"empty", Value::array({})}, {"null", nullptr}})},
    });
    auto compact = parse(v.dump());
    ASSERT_TRUE(compact.has_value());
    EXPECT_EQ(*compact, v);
    auto pretty = parse(v.dump_pretty());
    ASSERT_TRUE(pretty.has_value());
    EXPECT_EQ(*pretty, v);
}

}  // namespace
