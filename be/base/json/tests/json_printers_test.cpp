// How a failed comparison prints the foundation's values (support/printers.hpp, which every test
// file includes first).

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "json_sample_forms.hpp"

namespace {

using base::json::Value;

// A described enumeration declared beside the tests, to show that printing goes by the name in its
// variants table and not by the underlying number.
enum class PrintedTone { Calm, Loud };
const base::json::form::Variants<PrintedTone>& form_variants(std::type_identity<PrintedTone>) {
    static const base::json::form::Variants<PrintedTone> v{{"calm", PrintedTone::Calm}, {"loud", PrintedTone::Loud}};
    return v;
}

TEST(TestPrinters, ShowJsonValuesAsTheirText) {
    // b is given before a, and the expected text has a first, because an object keeps its keys
    // sorted.
    const Value value = Value::object({{"b", Value::array({Value(std::uint64_t{1}), Value("two")})}, {"a", Value()}});
    EXPECT_EQ(testing::PrintToString(value), R"({"a":null,"b":[1,"two"]})");
    // The outer parentheses come from printing the optional; the quotes belong to the JSON string
    // inside.
    EXPECT_EQ(testing::PrintToString(std::optional<Value>(Value("x"))), R"(("x"))");
    EXPECT_EQ(testing::PrintToString(std::optional<Value>()), "(nullopt)");
}

TEST(TestPrinters, ShowDescribedRecordsAndEnumerationsAsTheirJson) {
    // A record prints its fields in the order of its description, so workDir precedes path here,
    // unlike the sorted keys of a Value.
    EXPECT_EQ(testing::PrintToString(sample::ListDirForm{"/w", "notes"}), R"({"workDir":"/w","path":"notes"})");
    // An empty path is still written, although reading would allow it to be left out.
    EXPECT_EQ(testing::PrintToString(std::optional<sample::ListDirForm>(sample::ListDirForm{"/w", ""})),
              R"(({"workDir":"/w","path":""}))");
    EXPECT_EQ(testing::PrintToString(PrintedTone::Loud), R"("loud")");
}

TEST(TestPrinters, ShowResultsAsTheirValueOrTheirErrorChain) {
    EXPECT_EQ(testing::PrintToString(base::Result<Value>(Value(true))), "value true");
    EXPECT_EQ(testing::PrintToString(base::Result<std::string>(std::string("text"))), R"(value "text")");
    EXPECT_EQ(testing::PrintToString(base::Result<void>()), "value (void)");
    // context puts its text in front of the earlier one, so the chain reads from the outermost
    // step to the cause.
    const base::Result<int> failed = std::unexpected(base::Error("inner").context("outer"));
    EXPECT_EQ(testing::PrintToString(failed), R"(error "outer: inner")");
    EXPECT_EQ(testing::PrintToString(std::expected<int, std::string>(std::unexpected("no"))), R"(error "no")");
}

}  // namespace
