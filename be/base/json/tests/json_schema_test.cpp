/*
 * Pins the exact JSON text that schema values serialize to, so a change in key order, spacing or
 * null handling fails a test. Schemas are built with the `schema` helpers, adjusted through their
 * public fields, then compared as whole strings. Compact text comes from `to_string`; the last
 * test passes its own `Writer` to `schema::write` to get the indented form. Two tests check the
 * null rules directly, through equality and `admits_null`, without serializing.
 */
#include "base/json/schema.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace schema = base::json::schema;
using schema::Schema;

// Takes the schema by value so a temporary can be changed and handed back inside one table row.
Schema described(Schema s, std::string text) {
    s.description = std::move(text);
    return s;
}

// Without the bound, `minimum` stays unset and its key is left out. With it, the bound is 0, which
// must still be written as `"minimum":0` and not be mistaken for absent.
Schema integer(std::string_view format, bool unsigned_bound) {
    Schema s = schema::of_type("integer");
    s.format = format;
    if (unsigned_bound) s.minimum = 0;
    return s;
}

TEST(JsonSchema, ShortForms) {
    struct Case {
        Schema schema;
        std::string json;
    };
    // `nullable` has three outcomes here. A schema with a type gets a type list such as
    // `["string","null"]`, its other keys kept. A reference has no type to widen, so it becomes a
    // `oneOf` with the null branch first. An empty schema already accepts null and comes back as
    // `{}`.
    const Case cases[] = {
        {schema::of_type("string"), R"({"type":"string"})"},
        {schema::of_type("boolean"), R"({"type":"boolean"})"},
        {integer("int64", true), R"({"type":"integer","format":"int64","minimum":0})"},
        {integer("int64", false), R"({"type":"integer","format":"int64"})"},
        {schema::nullable(schema::of_type("string")), R"({"type":["string","null"]})"},
        {schema::nullable(schema::of_type("boolean")), R"({"type":["boolean","null"]})"},
        {schema::array_of(schema::of_type("string")), R"({"type":"array","items":{"type":"string"}})"},
        {schema::nullable(schema::array_of(schema::of_type("string"))),
         R"({"type":["array","null"],"items":{"type":"string"}})"},
        {schema::reference("FsError"), R"({"$ref":"#/components/schemas/FsError"})"},
        {schema::array_of(schema::reference("RevItem")),
         R"({"type":"array","items":{"$ref":"#/components/schemas/RevItem"}})"},
        {schema::nullable(schema::reference("GitRemoteAuth")),
         R"({"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/GitRemoteAuth"}]})"},
        {Schema{}, R"({})"},
        {schema::nullable(Schema{}), R"({})"},
        {described(schema::reference("FindOption"), "opts"),
         R"({"$ref":"#/components/schemas/FindOption","description":"opts"})"},
        {described(integer("int64", false), "Commit unix timestamp (seconds)."),
         R"({"type":"integer","format":"int64","description":"Commit unix timestamp (seconds)."})"},
    };
    for (const auto& c : cases) EXPECT_EQ(schema::to_string(c.schema), c.json) << c.json;
}

// Covers both nullable forms, the type list and the `oneOf` wrapper. A second call must not add
// another "null" or nest another wrapper.
TEST(JsonSchema, NullableIsIdempotent) {
    const Schema once = schema::nullable(schema::of_type("string"));
    EXPECT_EQ(schema::nullable(once), once);
    const Schema ref = schema::nullable(schema::reference("X"));
    EXPECT_EQ(schema::nullable(ref), ref);
}

TEST(JsonSchema, AdmitsNull) {
    EXPECT_FALSE(schema::admits_null(schema::of_type("string")));
    // Nothing here defines "X", so the answer comes from the reference itself: a bare reference
    // counts as not admitting null.
    EXPECT_FALSE(schema::admits_null(schema::reference("X")));
    EXPECT_TRUE(schema::admits_null(Schema{}));
    EXPECT_TRUE(schema::admits_null(schema::nullable(schema::of_type("integer"))));
    EXPECT_TRUE(schema::admits_null(schema::nullable(schema::reference("X"))));
}

// Keys in the fixed order, properties by name in byte order, required in declaration order.
TEST(JsonSchema, ObjectKeyOrder) {
    Schema record = schema::of_type("object");
    record.description = "d";
    record.required = {"workDir", "path", "content"};
    // Declared out of order to prove the sort: "Zeta" is last here but first in the output,
    // because 'Z' (0x5A) is below 'c' (0x63). A sort that ignored case would leave it last.
    record.properties = {
        {"workDir", schema::of_type("string")}, {"path", schema::of_type("string")},
        {"content", schema::of_type("string")}, {"maintainFrontmatter", schema::nullable(schema::of_type("boolean"))},
        {"Zeta", schema::of_type("string")},
    };
    EXPECT_EQ(schema::to_string(record),
              R"({"type":"object","description":"d","required":["workDir","path","content"],)"
              R"("properties":{"Zeta":{"type":"string"},"content":{"type":"string"},)"
              R"("maintainFrontmatter":{"type":["boolean","null"]},"path":{"type":"string"},)"
              R"("workDir":{"type":"string"}}})");

    // An object with no properties still writes `"properties":{}`, while the empty `required` list
    // is dropped.
    Schema empty = schema::of_type("object");
    EXPECT_EQ(schema::to_string(empty), R"({"type":"object","properties":{}})");
}

TEST(JsonSchema, KeysNoPartOrders) {
    Schema domain = schema::of_type("string");
    domain.description = "CP readable-text search vs sidebar source search.";
    domain.enumeration = {"source", "readable"};
    EXPECT_EQ(schema::to_string(domain),
              R"({"type":"string","description":"CP readable-text search vs sidebar source search.",)"
              R"("enum":["source","readable"]})");

    // The default is set before the description but written after it, so output order doesn't
    // follow assignment order.
    Schema lazy = schema::of_type("boolean");
    lazy.default_value = base::json::Value(true);
    lazy.description = "x";
    EXPECT_EQ(schema::to_string(lazy), R"({"type":"boolean","description":"x","default":true})");

    // Here `items` comes before `description`, whereas an object's description comes before its
    // `properties`. Moving the description to one common place would break one of the two tests.
    Schema items = schema::array_of(schema::of_type("string"));
    items.description = "paths";
    EXPECT_EQ(schema::to_string(items), R"({"type":"array","items":{"type":"string"},"description":"paths"})");

    // A `oneOf` with a single branch is kept as a list, and the description stays inside that
    // branch. The default is an empty object and is still written: being set is what counts, not
    // having content.
    Schema section;
    section.one_of.push_back(described(schema::reference("PublishConfig"), "p"));
    section.default_value = base::json::Value::object({});
    EXPECT_EQ(schema::to_string(section),
              R"({"oneOf":[{"$ref":"#/components/schemas/PublishConfig","description":"p"}],"default":{}})");

    // Once `additional_properties` is set, the empty `properties` key is no longer written, unlike
    // the plain empty object in ObjectKeyOrder.
    Schema map = schema::of_type("object");
    map.additional_properties = std::make_shared<const Schema>(schema::of_type("string"));
    EXPECT_EQ(schema::to_string(map), R"({"type":"object","additionalProperties":{"type":"string"}})");
}

TEST(JsonSchema, TextsAsTheyAre) {
    Schema s = schema::of_type("string");
    s.description = "a\nb \"q\" \xe4\xb8\xad";
    EXPECT_EQ(schema::to_string(s), "{\"type\":\"string\",\"description\":\"a\\nb \\\"q\\\" \xe4\xb8\xad\"}");
}

TEST(JsonSchema, PrettyLayout) {
    Schema record = schema::of_type("object");
    record.required = {"ok"};
    record.properties = {{"ok", schema::of_type("boolean")}};
    std::string out;
    // The style belongs to the writer, so the same schema gets two-space indents, a space after
    // each colon and one array element per line. No line feed follows the last brace.
    base::json::Writer w(out, base::json::Style::Pretty);
    schema::write(w, record);
    EXPECT_EQ(out,
              "{\n  \"type\": \"object\",\n  \"required\": [\n    \"ok\"\n  ],\n  \"properties\": {\n"
              "    \"ok\": {\n      \"type\": \"boolean\"\n    }\n  }\n}");
}

}  // namespace
