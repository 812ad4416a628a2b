// Component schemas from the descriptor tables: the envelope family, the bare records, and the
// request forms of the route table, whose schemas must say what their readers do.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/json/form.hpp"
#include "base/json/schema.hpp"
#include "envelopes/bare_records.hpp"
#include "envelopes/named_envelopes.hpp"
#include "routes.hpp"
#include "schema_support.hpp"

namespace {

using schema_test::schema_text;
namespace form = base::json::form;
namespace schema = base::json::schema;
using base::json::Value;
using namespace vnkn_serve::httpd;

// The texts are compared whole, so order counts as well as content: `required` lists `ok` first,
// while `properties` comes sorted by name, with `error` or `data` before `ok`. A held record shows
// up only as a `$ref`, so a change to its own members does not show here; HeldRecords covers some
// of those.
TEST(ApiSchema, EnvelopeFamilyAndLogSnapshot) {
    struct Case {
        std::string_view name;
        std::string actual;
        std::string expected;
    };
    const Case cases[] = {
        {"OkEmpty", schema_text<OkEmpty>(),
         R"({"type":"object","required":["ok"],"properties":{"ok":{"type":"boolean"}}})"},
        {"ErrFs", schema_text<ErrFs>(),
         R"({"type":"object","required":["ok","error"],"properties":{)"
         R"("error":{"$ref":"#/components/schemas/FsError"},"ok":{"type":"boolean"}}})"},
        {"ErrWorkspace", schema_text<ErrWorkspace>(),
         R"({"type":"object","required":["ok","error"],"properties":{)"
         R"("error":{"$ref":"#/components/schemas/WorkspaceError"},"ok":{"type":"boolean"}}})"},
        {"AppResponseErr", schema_text<AppResponseErr>(),
         R"({"type":"object","required":["ok","error"],"properties":{)"
         R"("error":{"$ref":"#/components/schemas/ResolveWorkDirErr"},"ok":{"type":"boolean"}}})"},
        {"AppResponseInitErr", schema_text<AppResponseInitErr>(),
         R"({"type":"object","required":["ok","error"],"properties":{)"
         R"("error":{"$ref":"#/components/schemas/WorkdirInitErr"},"ok":{"type":"boolean"}}})"},
        {"AppResponseResolve", schema_text<AppResponseResolve>(),
         R"({"type":"object","required":["ok","data"],"properties":{)"
         R"("data":{"$ref":"#/components/schemas/ResolveWorkDirOut"},"ok":{"type":"boolean"}}})"},
        {"OutputLogSnapshotOut", schema_text<OutputLogSnapshotOut>(),
         R"({"type":"object","required":["lines"],"properties":{"lines":{"type":"array","items":{"type":"string"}}}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    // The component goes by the envelope's own name, which differs from the name of the record it
    // refers to, such as FsError inside ErrFs.
    EXPECT_EQ(form::component<ErrFs>().name(), "ErrFs");
    EXPECT_EQ(form::component<AppResponseResolve>().name(), "AppResponseResolve");
}

// Success envelopes of every data kind: a record, a text, a list of records, any value.
TEST(ApiSchema, SuccessEnvelopeData) {
    using OkText = Ok<"OkGitText", std::string>;
    using OkList = Ok<"OkPublishHistory", std::vector<vnkn_serve::fs::FsError>>;
    using OkAny = Ok<"OkWorkspaceMeta", Value>;
    // Wraps the schema of `data` in the text that every success envelope shares, so the three
    // checks below differ only in that one part.
    const auto props = [](std::string data) {
        return R"({"type":"object","required":["ok","data"],"properties":{"data":)" + data +
               R"(,"ok":{"type":"boolean"}}})";
    };
    EXPECT_EQ(schema_text<OkText>(), props(R"({"type":"string"})"));
    EXPECT_EQ(schema_text<OkList>(), props(R"({"type":"array","items":{"$ref":"#/components/schemas/FsError"}})"));
    // A member that may be any value has the empty schema, which in JSON Schema accepts
    // everything, yet `data` stays in `required`.
    EXPECT_EQ(schema_text<OkAny>(), props("{}"));
}

// Three separate record types must give the same text, so a member added to one of them fails here
// on its own line.
TEST(ApiSchema, HeldRecords) {
    const std::string code_message =
        R"({"type":"object","required":["code","message"],"properties":{"code":{"type":"string"},"message":{"type":"string"}}})";
    EXPECT_EQ(schema_text<vnkn_serve::fs::FsError>(), code_message);
    EXPECT_EQ(schema_text<vnkn_serve::workdir::init::WorkdirInitErr>(), code_message);
    EXPECT_EQ(schema_text<vnkn_serve::workspace::WorkspaceError>(), code_message);

    // A `$ref` is only of use if its target is listed too: `nested` adds the records an envelope
    // refers to, here FsError alone. The size is asserted first because the lines after it index
    // the list.
    schema::List nested;
    form::component<ErrFs>().nested(nested);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].name, "FsError");
    EXPECT_EQ(schema::to_string(nested[0].schema), code_message);
}

// Envelopes declared with their tables write what the landed writers write.
TEST(ApiSchema, TableWriterMatchesWire) {
    const auto written = [](const auto& record) {
        std::string out;
        base::json::Writer w(out);
        form::write(w, record);
        return out;
    };
    // Members are written in the order the records hold them, `ok` before `error`, and not in the
    // sorted order of the schema's `properties`. Quotes inside a text must come out escaped.
    EXPECT_EQ(written(OkEmpty{}), R"({"ok":true})");
    EXPECT_EQ(written(ErrFs{false, {"exists", "a \"b\""}}),
              R"({"ok":false,"error":{"code":"exists","message":"a \"b\""}})");
    EXPECT_EQ(written(AppResponseErr{false, {"workdir_not_found", "m", "/a"}}),
              R"({"ok":false,"error":{"code":"workdir_not_found","message":"m","openPath":"/a"}})");
    EXPECT_EQ(written(AppResponseResolve{true, {"/w", "/w/a", "a"}}),
              R"({"ok":true,"data":{"workDir":"/w","openPath":"/w/a","focusRel":"a"}})");
    EXPECT_EQ(written(OutputLogSnapshotOut{{"a", "b\""}}), R"({"lines":["a","b\""]})");
    // A zero number is still written, so a reader can count on `indexGeneration` being there.
    EXPECT_EQ(written(WorkspaceEventOut{"reset", "", 0}), R"({"kind":"reset","path":"","indexGeneration":0})");
}

// ---- The request forms mirror their readers --------------------------------------------------

using Components = std::map<std::string, schema::Schema, std::less<>>;

// A value the schema accepts, every property of an object given.
Value sample(const schema::Schema& s, const Components& components) {
    // A reference is followed before anything else is looked at. `at` throws for a name that is
    // not among the components, so a form whose nested list is incomplete fails the test. The
    // recursion has no guard of its own: a record that required itself through its properties
    // would never end, though one reached through an array does, since arrays are left empty.
    if (!s.ref.empty()) return sample(components.at(s.ref), components);
    if (!s.one_of.empty()) return sample(s.one_of.back(), components);
    // This comes before the type, because an arbitrary string need not be among the listed values.
    if (!s.enumeration.empty()) return Value(s.enumeration.front());
    if (s.types.empty()) return Value();
    // Where several types are allowed, the first one decides the sample; the others are not tried.
    const std::string_view type = s.types.front();
    if (type == "string") return Value("");
    if (type == "boolean") return Value(false);
    if (type == "integer") return Value(0);
    // Not a whole number, so a reader that takes only integers where the schema says `number`
    // refuses the sample.
    if (type == "number") return Value(0.5);
    if (type == "array") return Value::array();
    // Whatever type was not handled above is treated as an object. All its properties are filled
    // in, optional ones too, so that the caller can take them away one at a time.
    Value object = Value::object();
    for (const auto& p : s.properties) object[p.name] = sample(p.schema, components);
    return object;
}

bool in(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

// Turns each JSON form's schema into a body and puts it to the form's own reader through `check`,
// which gives a failure or nothing. The full body must pass; then each top-level property is
// dropped, and then set to null, on a fresh copy, so a refusal can only come from that one change.
TEST(ApiSchema, FormsMirrorTheirReaders) {
    std::size_t forms = 0;
    for (const Route& route : route_table()) {
        if (!route.form_table || route.input != Input::JsonBody) continue;
        ++forms;
        const form::RecordDesc& table = *route.form_table;
        schema::List nested;
        table.nested(nested);
        Components components;
        for (auto& e : nested) components.emplace(e.name, e.schema);
        const schema::Schema s = table.schema();
        const Value body = sample(s, components);

        const auto failure = table.check(body.dump());
        // The message reads `failure->fault`, which is sound because gtest evaluates the streamed
        // part only when the expectation fails, that is, when there is a failure to read.
        EXPECT_FALSE(failure) << route.path << " refuses " << body.dump() << ": " << failure->fault.message;
        for (const auto& p : s.properties) {
            Value without = body;
            without.as_object().erase(p.name);
            const auto missing = table.check(without.dump());
            // This holds in both directions: a required member must be missed, and one left out of
            // `required` must be optional to the reader as well.
            EXPECT_EQ(missing.has_value(), in(s.required, p.name)) << route.path << " without " << p.name;
            if (missing) {
                EXPECT_EQ(missing->fault.message, "missing field `" + p.name + "`");
            }

            Value null_member = body;
            null_member[p.name] = nullptr;
            // Null is a separate question from absence: a member may be optional and still refuse
            // an explicit null, so the schema is asked about each on its own.
            const bool admits = schema::admits_null(p.schema);
            EXPECT_EQ(!table.check(null_member.dump()).has_value(), admits) << route.path << " with null " << p.name;
        }
    }
    // Without a lower bound the test would pass if the filter above skipped every route; at least
    // 61 forms must have been tried.
    EXPECT_GT(forms, 60u);
}

}  // namespace
