// The schema and write sides of the form tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/schema.hpp"
#include "json_sample_forms.hpp"

namespace stand_in {

namespace form = base::json::form;

enum class Mode { Fast, Slow };
// Giving the table a name and a description makes Mode a component of its own, which other schemas
// point to with a $ref.
inline const form::Variants<Mode>& form_variants(std::type_identity<Mode>) {
    static const form::Variants<Mode> v{{"Mode", "How fast."}, {{"fast", Mode::Fast}, {"slow", Mode::Slow}}};
    return v;
}

enum class Side { Left, Right };
// Without a name there is nothing to refer to, so the enum is spelled out inline wherever a Side
// field occurs, and Side never shows up in a nested list.
inline const form::Variants<Side>& form_variants(std::type_identity<Side>) {
    static const form::Variants<Side> v{{"left", Side::Left}, {"right", Side::Right}};
    return v;
}

struct Leaf {
    std::string id;
    friend bool operator==(const Leaf&, const Leaf&) = default;
};
inline const form::Record<Leaf>& form_record(std::type_identity<Leaf>) {
    // Leaf refers to no other component, so it ends the chain from Kinds through Inner to Leaf
    // that the nested list follows.
    static const form::Record<Leaf> r{"Leaf", {form::required<&Leaf::id>("id")}};
    return r;
}

struct Inner {
    std::string name;
    Leaf leaf;
    friend bool operator==(const Inner&, const Inner&) = default;
};
inline const form::Record<Inner>& form_record(std::type_identity<Inner>) {
    // The inner braces hold the component's name and its description. The description is printed
    // in Inner's own schema, not at the places that refer to it.
    static const form::Record<Inner> r{{"Inner", "One inner record."},
                                       {
                                           form::required<&Inner::name>("name"),
                                           form::required<&Inner::leaf>("leaf"),
                                       }};
    return r;
}

// One field of every value kind.
struct Kinds {
    std::string text;
    bool flag = false;
    std::uint64_t count = 0;
    std::uint32_t small = 0;
    std::int64_t time = 0;
    double ratio = 0;
    std::optional<std::string> maybe_text;
    std::optional<bool> maybe_flag;
    std::optional<std::uint64_t> maybe_count;
    std::vector<std::string> list;
    std::optional<std::vector<std::string>> maybe_list;
    Inner inner;
    std::vector<Inner> inners;
    std::optional<Inner> maybe_inner;
    // Holds whatever JSON the input has, so its schema is the empty object, which sets no limits.
    base::json::Value any;
    Mode mode = Mode::Fast;
    std::optional<Mode> maybe_mode;
    Side side = Side::Left;
    std::map<std::string, Leaf> leaves;
    // The length of 2 is enforced on reading only. The schema shows a plain array of integers and
    // says nothing about the length.
    std::optional<std::array<std::uint64_t, 2>> range;
    friend bool operator==(const Kinds&, const Kinds&) = default;
};
inline const form::Record<Kinds>& form_record(std::type_identity<Kinds>) {
    // Only text, flag and inner are required, so the shortest body that reads has just these
    // three. Row order matters to the tests: it sets the order of the required list and of the
    // references in the nested list.
    static const form::Record<Kinds> r{"Kinds",
                                       {
                                           form::required<&Kinds::text>("text"),
                                           form::required<&Kinds::flag>("flag"),
                                           form::defaulted<&Kinds::count>("count"),
                                           form::defaulted<&Kinds::small>("small"),
                                           form::defaulted<&Kinds::time>("time"),
                                           form::defaulted<&Kinds::ratio>("ratio"),
                                           form::optional<&Kinds::maybe_text>("maybeText"),
                                           form::optional<&Kinds::maybe_flag>("maybeFlag"),
                                           form::optional<&Kinds::maybe_count>("maybeCount"),
                                           form::defaulted<&Kinds::list>("list"),
                                           form::optional<&Kinds::maybe_list>("maybeList"),
                                           form::required<&Kinds::inner>("inner"),
                                           form::defaulted<&Kinds::inners>("inners"),
                                           form::optional<&Kinds::maybe_inner>("maybeInner"),
                                           form::defaulted<&Kinds::any>("any"),
                                           form::defaulted<&Kinds::mode>("mode"),
                                           form::optional<&Kinds::maybe_mode>("maybeMode"),
                                           form::defaulted<&Kinds::side>("side"),
                                           form::defaulted<&Kinds::leaves>("leaves"),
                                           form::optional<&Kinds::range>("range"),
                                       }};
    return r;
}

// The annotations.
struct Annotated {
    std::optional<Inner> section;
    Inner plain_section;
    std::uint64_t ahead = 0;
    std::int64_t time = 0;
    std::uint32_t workers = 0;
    bool lazy = true;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    std::optional<Mode> mode;
    friend bool operator==(const Annotated&, const Annotated&) = default;
};
// This value goes into the schema's default word for word. It does not set the member, which
// starts as an Inner with empty strings, as the write test shows.
base::json::Value annotated_section_default() { return base::json::Value::object({{"name", "x"}}); }
inline const form::Record<Annotated>& form_record(std::type_identity<Annotated>) {
    // The annotations adjust the schema that the member type would give. For example, ahead loses
    // its format but keeps minimum 0, while workers loses both and gains a default. In contrast,
    // omit_empty on tag changes only what is written: its schema has the same shape as that of
    // branch.
    static const form::Record<Annotated> r{
        "Annotated",
        {
            form::optional<&Annotated::section>("section").describe("Sect."),
            form::defaulted<&Annotated::plain_section>("plainSection")
                .describe("P.")
                .default_from(annotated_section_default),
            form::required<&Annotated::ahead>("ahead").no_format(),
            form::required<&Annotated::time>("time").describe("Commit unix timestamp (seconds).").format("int64"),
            form::defaulted<&Annotated::workers>("workers").no_format().no_minimum().with_default(),
            form::defaulted<&Annotated::lazy>("lazy").with_default(),
            form::optional<&Annotated::branch>("branch"),
            form::optional<&Annotated::tag>("tag").omit_empty(),
            form::optional<&Annotated::mode>("mode").describe("Which mode."),
        }};
    return r;
}

}  // namespace stand_in

namespace {

namespace form = base::json::form;
namespace schema = base::json::schema;
using namespace stand_in;

// Gives the schema of T alone as text. Components it uses stay as $ref entries and are not
// expanded.
template <class T>
std::string schema_text() {
    return schema::to_string(form::component<T>().schema());
}

using sample::written;

TEST(FormSchema, EveryValueKind) {
    // Properties are sorted by key, but the required list keeps row order: text, flag, inner.
    // Unsigned types add minimum 0 to the signed format of the same width. An optional plain type
    // lists "null" as a second type, whereas an optional component needs a oneOf with a null
    // branch. Defaulted rows show no default here, since none of them calls with_default.
    EXPECT_EQ(schema_text<Kinds>(),
              R"({"type":"object","required":["text","flag","inner"],"properties":{)"
              R"("any":{},)"
              R"("count":{"type":"integer","format":"int64","minimum":0},)"
              R"("flag":{"type":"boolean"},)"
              R"("inner":{"$ref":"#/components/schemas/Inner"},)"
              R"("inners":{"type":"array","items":{"$ref":"#/components/schemas/Inner"}},)"
              R"("leaves":{"type":"object","additionalProperties":{"$ref":"#/components/schemas/Leaf"}},)"
              R"("list":{"type":"array","items":{"type":"string"}},)"
              R"("maybeCount":{"type":["integer","null"],"format":"int64","minimum":0},)"
              R"("maybeFlag":{"type":["boolean","null"]},)"
              R"("maybeInner":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Inner"}]},)"
              R"("maybeList":{"type":["array","null"],"items":{"type":"string"}},)"
              R"("maybeMode":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Mode"}]},)"
              R"("maybeText":{"type":["string","null"]},)"
              R"("mode":{"$ref":"#/components/schemas/Mode"},)"
              R"("range":{"type":["array","null"],"items":{"type":"integer","format":"int64","minimum":0}},)"
              R"("ratio":{"type":"number","format":"double"},)"
              R"("side":{"type":"string","enum":["left","right"]},)"
              R"("small":{"type":"integer","format":"int32","minimum":0},)"
              R"("text":{"type":"string"},)"
              R"("time":{"type":"integer","format":"int64"}}})");
}

TEST(FormSchema, Components) {
    struct Case {
        std::string name;
        std::string schema;
    };
    // In these rows name holds the generated schema and schema the expected text, so a failure
    // prints both in full.
    const Case cases[] = {
        {schema_text<Mode>(), R"({"type":"string","description":"How fast.","enum":["fast","slow"]})"},
        {schema_text<Inner>(),
         R"({"type":"object","description":"One inner record.","required":["name","leaf"],)"
         R"("properties":{"leaf":{"$ref":"#/components/schemas/Leaf"},"name":{"type":"string"}}})"},
        {schema_text<Leaf>(), R"({"type":"object","required":["id"],"properties":{"id":{"type":"string"}}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.name, c.schema);
    EXPECT_EQ(form::component<Mode>().name(), "Mode");
}

TEST(FormSchema, Annotations) {
    // A description on a field that refers to a component sits beside the $ref inside oneOf. That
    // is why plainSection, which is not optional, still gets a oneOf with a single branch, with
    // its default placed outside. For optional fields the null branch comes first.
    EXPECT_EQ(schema_text<Annotated>(),
              R"({"type":"object","required":["ahead","time"],"properties":{)"
              R"("ahead":{"type":"integer","minimum":0},)"
              R"("branch":{"type":["string","null"]},)"
              R"("lazy":{"type":"boolean","default":true},)"
              R"("mode":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Mode","description":"Which mode."}]},)"
              R"("plainSection":{"oneOf":[{"$ref":"#/components/schemas/Inner","description":"P."}],)"
              R"("default":{"name":"x"}},)"
              R"("section":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Inner","description":"Sect."}]},)"
              R"("tag":{"type":["string","null"]},)"
              R"("time":{"type":"integer","format":"int64","description":"Commit unix timestamp (seconds)."},)"
              R"("workers":{"type":"integer","default":0}}})");
}

// Direct references in field order, then each one's own list; repeats kept.
TEST(FormSchema, NestedList) {
    schema::List list;
    form::component<Kinds>().nested(list);
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    // Six fields refer to a component directly: inner, inners and maybeInner give Inner three
    // times, mode and maybeMode give Mode twice, and leaves gives Leaf once. Then each Inner adds
    // its own Leaf, three more, which makes nine entries. Mode and Leaf add nothing.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Inner", "Inner", "Inner", "Mode", "Mode", "Leaf", "Leaf", "Leaf", "Leaf"}));
    EXPECT_EQ(list[0].schema, form::component<Inner>().schema());

    // A component does not list itself, so Leaf, which holds only a string, leaves the list empty.
    schema::List leaf;
    form::component<Leaf>().nested(leaf);
    EXPECT_TRUE(leaf.empty());
}

TEST(FormWrite, DeclarationOrderAndEmptyRules) {
    struct Case {
        Annotated record;
        std::string json;
    };
    // The first row shows the empty rules: section, branch and mode are written as null, and tag
    // disappears because of omit_empty. The second row fills Annotated by position, so its values
    // must follow the member order of the struct; a member added in the middle shifts them.
    const Case cases[] = {
        {Annotated{}, R"({"section":null,"plainSection":{"name":"","leaf":{"id":""}},"ahead":0,"time":0,"workers":0,)"
                      R"("lazy":true,"branch":null,"mode":null})"},
        {Annotated{Inner{"a", {"b"}}, {}, 3, -5, 2, false, "main", "v1", Mode::Slow},
         R"({"section":{"name":"a","leaf":{"id":"b"}},"plainSection":{"name":"","leaf":{"id":""}},"ahead":3,)"
         R"("time":-5,"workers":2,"lazy":false,"branch":"main","tag":"v1","mode":"slow"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.record), c.json);
}

TEST(FormWrite, Escapes) {
    Leaf leaf{"a\\b\t\x1f/\xc3\xa9\""};
    EXPECT_EQ(written(leaf), "{\"id\":\"a\\\\b\\t\\u001f/\xc3\xa9\\\"\"}");
}

TEST(FormRead, FixedLengthArray) {
    struct Case {
        std::string body;
        std::string refusal;
    };
    // Each body holds the three required fields of Kinds, so range alone decides the outcome. One
    // element too few and one too many are both refused, with the actual count in the message.
    const Case cases[] = {
        {R"({"text":"","flag":true,"inner":{"name":"","leaf":{"id":""}},"range":[1,2]})", ""},
        {R"({"text":"","flag":true,"inner":{"name":"","leaf":{"id":""}},"range":[1]})",
         "invalid length 1, expected an array of length 2"},
        {R"({"text":"","flag":true,"inner":{"name":"","leaf":{"id":""}},"range":[1,2,3]})",
         "invalid length 3, expected an array of length 2"},
    };
    for (const auto& c : cases) {
        auto r = form::read<Kinds>(c.body);
        // Compares the bare message, without path or position. A successful read gives an empty
        // string, which matches the empty refusal of the first row.
        EXPECT_EQ(r ? std::string() : r.error().fault.message, c.refusal) << c.body;
    }
}

TEST(FormWrite, ReadsBackEqual) {
    Kinds full;
    full.text = "t\n";
    full.flag = true;
    // The largest 64-bit unsigned value, 2^64 - 1. It would not survive a detour through a signed
    // integer or a double.
    full.count = 18446744073709551615ull;
    full.small = 7;
    full.time = -42;
    full.ratio = 1.5;
    full.maybe_text = "m";
    full.maybe_flag = false;
    // Zero here, false above and the empty list below are present values. They must come back as
    // set, not as empty optionals.
    full.maybe_count = 0;
    full.list = {"a", "b"};
    full.maybe_list = std::vector<std::string>{};
    full.inner = {"i", {"l"}};
    full.inners = {{"x", {"y"}}, {"z", {""}}};
    full.maybe_inner = Inner{"o", {"p"}};
    full.any = base::json::Value::object({{"k", base::json::Array{1, "two", nullptr}}});
    full.mode = Mode::Slow;
    full.maybe_mode = Mode::Fast;
    full.side = Side::Right;
    // The keys are given out of order on purpose of the map's sorting: std::map holds them as a,
    // b, so the order of insertion cannot affect the comparison.
    full.leaves = {{"b", {"2"}}, {"a", {"1"}}};
    full.range = std::array<std::uint64_t, 2>{3, 9};

    // The default record checks that empty optionals survive the trip, and the full one that set
    // values do. The written text is printed on failure because it is the input that was read
    // back.
    for (const Kinds& record : {Kinds{}, full}) {
        auto back = form::read<Kinds>(written(record));
        ASSERT_TRUE(back.has_value()) << written(record);
        EXPECT_EQ(*back, record) << written(record);
    }
    // Filled by position, with section, branch and mode empty. The first two are written as null
    // and must read back as empty, while tag is set and so is written despite omit_empty.
    const Annotated annotated{std::nullopt, {"s", {"t"}}, 1, 2, 3, false, std::nullopt, "x", std::nullopt};
    auto back = form::read<Annotated>(written(annotated));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, annotated);
}

}  // namespace
