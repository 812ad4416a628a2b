/*
 * Applies merge patches to parsed objects and compares the outcome as compact text. The table
 * exercises three rules: null removes a member, an object merges into the member of the same name,
 * and other values, arrays included, replace it whole.
 */
#include "base/json/merge_patch.hpp"

#include <gtest/gtest.h>

#include "base/json/reader.hpp"

namespace json = base::json;

// The examples of RFC 7396, appendix A, with object targets and patches.
TEST(JsonMergePatch, Rfc7396Examples) {
    // The result must be written as dump gives it, without spaces and with sorted keys: {"e":null}
    // patched with {"a":1} lists a before e. That null was already in the target, so it stays.
    struct Case {
        const char* target;
        const char* patch;
        const char* result;
    };
    const Case cases[] = {
        {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
        {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
        {R"({"a":"b"})", R"({"a":null})", R"({})"},
        {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
        {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
        {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
        {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
        {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
        {R"({"e":null})", R"({"a":1})", R"({"a":1,"e":null})"},
        {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
        {R"({"a":"x"})", R"({"a":{"b":null,"c":1}})", R"({"a":{"c":1}})"},
        {R"({"a":1,"b":{"c":2},"l":[1,2]})", R"({"a":null,"b":{"d":3},"l":[3]})", R"({"b":{"c":2,"d":3},"l":[3]})"},
    };
    for (const auto& c : cases) {
        // merge_patch changes its target in place, so each case starts from a freshly parsed
        // object.
        json::Object target = json::parse(c.target)->as_object();
        merge_patch(target, json::parse(c.patch)->as_object());
        EXPECT_EQ(json::Value(target).dump(), c.result) << c.target << " + " << c.patch;
    }
}
