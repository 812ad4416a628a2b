// Random and mutated inputs: the reader, the skipper and the form reader must answer
// every one of them with a value or a positioned fault, and keep to the depth limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/reader.hpp"
#include "json_sample_forms.hpp"

namespace {

namespace json = base::json;
namespace form = base::json::form;

// A small xorshift generator with a fixed seed, so a failing text turns up again on the next run.
// The seed must not be zero: shifts and xors of zero give zero, and the sequence would never leave
// it.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // n must be at least 1, as the remainder by zero is undefined. The result lies in 0 to n - 1.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// Fragments that mutate inserts: whole tokens, tokens cut short, halves of surrogate pairs, stray
// UTF-8 bytes, numbers too large for u64 or double, and keys that the sample forms know, so that
// some edits reach the form reader's own checks.
const char* const pieces[] = {
    "{",
    "}",
    "[",
    "]",
    ",",
    ":",
    "\"",
    "\\",
    "null",
    "true",
    "false",
    "nul",
    "-",
    "0",
    "1",
    "9",
    ".",
    "e",
    "E+",
    "18446744073709551616",
    "1e400",
    "\\u",
    "\\ud800",
    "\\udc00",
    "d83d",
    "\xc3",
    "\xa9",
    "\xff",
    "\t",
    "\n",
    " ",
    "\"workDir\"",
    "\"auth\"",
    "\"mode\"",
    "\"paths\"",
    "\"items\"",
    "\"maxSides\"",
    "\"config\"",
    "\"git\"",
    "\"domain\"",
    "\"readable\"",
    "\"x\"",
    "\x01",
};

// Builds well-formed JSON. Containers come from draws 5 to 7, and beyond depth 6 just 0 to 4 are
// drawn, so the recursion ends with at most seven containers inside one another.
std::string random_value(Random& rnd, int depth) {
    switch (rnd.below(depth > 6 ? 5 : 8)) {
        case 0: return "null";
        case 1: return rnd.below(2) ? "true" : "false";
        // The remainder 0 to 1999 is shifted to -1000 to 999, which gives both signed and unsigned
        // integers.
        case 2: return std::to_string(static_cast<std::int64_t>(rnd.next() % 2000) - 1000);
        case 3: return "1.5e" + std::to_string(rnd.below(40));
        case 4: return "\"s\\n\xc3\xa9" + std::to_string(rnd.below(9)) + "\"";
        case 5:
        case 6: {
            std::string out = "{";
            std::size_t n = rnd.below(4);
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out += ',';
                // Keys are drawn independently, so one object may repeat a key; the readers have
                // to cope with that as well.
                const char* keys[] = {"workDir", "auth", "mode", "paths", "items", "config", "git", "domain", "x"};
                out += '"';
                out += keys[rnd.below(9)];
                out += "\":";
                out += random_value(rnd, depth + 1);
            }
            return out + "}";
        }
        default: {
            std::string out = "[";
            std::size_t n = rnd.below(4);
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out += ',';
                out += random_value(rnd, depth + 1);
            }
            return out + "]";
        }
    }
}

// Makes one to four edits, each on the result of the one before. The text may end up empty or, by
// chance, still be valid JSON.
std::string mutate(Random& rnd, std::string s) {
    std::size_t edits = 1 + rnd.below(4);
    for (std::size_t e = 0; e < edits; ++e) {
        // The place may equal the size. That is a valid spot for inserting and truncating, but
        // there is no byte there to erase or overwrite, hence the checks below.
        std::size_t at = s.empty() ? 0 : rnd.below(s.size() + 1);
        switch (rnd.below(4)) {
            case 0: s.insert(at, pieces[rnd.below(std::size(pieces))]); break;
            case 1:
                if (at < s.size()) s.erase(at, 1 + rnd.below(3));
                break;
            case 2:
                // The cast keeps the low eight bits, so NUL bytes and broken UTF-8 occur too.
                if (at < s.size()) s[at] = static_cast<char>(rnd.next());
                break;
            default: s.resize(at); break;
        }
    }
    return s;
}

// Reading may succeed or fail; a failure must carry a real position and a message. An offset equal
// to the size is allowed, since that is where input that stops too early fails.
template <class F>
void read_as_form(const std::string& text) {
    auto got = form::read<F>(text);
    if (!got) {
        const auto& f = got.error().fault;
        ASSERT_NE(f.offset, json::Fault::unplaced) << text;
        ASSERT_LE(f.offset, text.size()) << text;
        ASSERT_FALSE(f.message.empty());
        auto refusal = form::rejection(text, got.error());
        ASSERT_TRUE(refusal.status == 400 || refusal.status == 422);
    }
}

void check(const std::string& text) {
    auto parsed = json::parse(text);
    json::Reader skipper(text);
    auto skipped = skipper.skip_value();
    // skip_value stops after one value, so end is needed to refuse trailing text as parse does.
    if (skipped) skipped = skipper.end();
    // The agreement runs one way: what parse accepts must be skippable, and what cannot be skipped
    // must not parse. The skipper may accept more, such as [1e999], whose number is out of range
    // for parse.
    if (parsed) {
        EXPECT_TRUE(skipped.has_value()) << text;
        // Writing the value and reading it back must give an equal value. The texts may differ, in
        // key order for example.
        auto again = json::parse(parsed->dump());
        ASSERT_TRUE(again.has_value()) << text;
        EXPECT_EQ(*again, *parsed) << text;
    }
    if (!skipped) {
        ASSERT_LE(skipped.error().offset, text.size());
        EXPECT_FALSE(parsed.has_value()) << text;
    }
    read_as_form<sample::GitSyncForm>(text);
    read_as_form<sample::QuilloPutForm>(text);
    read_as_form<sample::LumoraPrepareAssetsForm>(text);
    read_as_form<sample::FindForm>(text);
    read_as_form<sample::ReplaceForm>(text);
}

TEST(JsonRandomInput, GeneratedAndMutated) {
    Random rnd(0x5eed1234abcdull);
    for (int i = 0; i < 4000; ++i) {
        std::string text = random_value(rnd, 0);
        check(text);
        check(mutate(rnd, text));
    }
}

TEST(JsonRandomInput, DeepNestingStaysWithinTheLimit) {
    Random rnd(42);
    for (int i = 0; i < 200; ++i) {
        // Depths run from 100 to 499, on both sides of the limit. The containers are never closed,
        // so parse has to fail at any depth.
        std::size_t depth = 100 + rnd.below(400);
        std::string text;
        for (std::size_t d = 0; d < depth; ++d) text += rnd.below(2) ? "[" : "{\"git\":";
        check(text);
        auto parsed = json::parse(text);
        ASSERT_FALSE(parsed.has_value());
        // With 128 or more openings the limit is met before the text runs out; with fewer, the
        // fault is the early end.
        if (depth >= 128) {
            EXPECT_NE(parsed.error().message().find("recursion limit exceeded"), std::string::npos) << text;
        }
    }
}

}  // namespace
