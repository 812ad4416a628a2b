/*
 * Checks that reading a form from an already parsed value gives the same answers as reading it
 * straight from text. Two helpers reduce either route to a message, empty when the form was read,
 * and the comparisons run these over inputs for the sample forms. Positions are dropped from the
 * text route because the value route reports none; the path to the field stays in both. Where the
 * routes differ, or the exact wording matters, the tests spell out the expected result.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "base/json/form.hpp"
#include "base/json/reader.hpp"
#include "json_sample_forms.hpp"

namespace {

namespace form = base::json::form;
namespace json = base::json;
using namespace sample;

// The text reader's message for `text`, without its position.
template <class F>
std::string text_message(const std::string& text) {
    auto got = form::read<F>(text);
    if (got) return "";
    std::string message = form::failure_text(text, got.error());
    // The position is the last part of the message, so searching from the end keeps a refused
    // string that itself quotes " at line ". Without a match rfind gives npos and substr keeps the
    // whole message.
    return message.substr(0, message.rfind(" at line "));
}

// The text has to be well-formed JSON, since it is parsed before the form sees it; syntax faults
// have no counterpart on this route.
template <class F>
std::string value_message(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    auto got = form::from_value<F>(*value);
    return got ? "" : form::failure_text(got.error());
}

template <class F>
void expect_same(std::initializer_list<std::string> texts) {
    // Success is the empty string on both sides, so this also catches one route accepting what the
    // other refuses. It does not pin the wording itself.
    for (const auto& t : texts) EXPECT_EQ(value_message<F>(t), text_message<F>(t)) << t;
}

TEST(JsonFormValue, SameMessagesAndPathsAsText) {
    expect_same<ListDirForm>({"{}", R"({"workDir":null})", "null", R"("x")", "5", R"({"workdir":"a"})", "[]",
                              R"({"workDir":"a","x":[1,{"y":null}]})", R"(["/w"])"});
    expect_same<GitSyncForm>({R"({"workDir":"w","auth":{"username":1}})", R"({"workDir":"w","auth":["a","b","c","d"]})",
                              R"({"workDir":"w","auth":[]})", R"({"workDir":"w","auth":null})", R"(["w"])"});
    expect_same<GitPathsForm>({R"({"workDir":"w","paths":["a",2]})", R"({"workDir":"w","paths":"a"})"});
    expect_same<FindForm>({R"({"workDir":"w","keyword":"k","domain":"nope"})",
                           R"({"workDir":"w","keyword":"k","domain":{"readable":null}})"});
    expect_same<CompletionLinkForm>({R"({"workDir":"w","keyword":"k","pos":1.0})",
                                     R"({"workDir":"w","keyword":"k","pos":-1})",
                                     R"({"workDir":"w","keyword":"k","pos":"5"})", R"(["w","k"])",
                                     R"({"workDir":"w","keyword":"k","kind":"MD-LINK"})"});
    // maxSides holds u32 numbers: 4294967296 is 2^32, one more than fits, and -1 is below zero.
    // The -1 sits in the second item, so the index in the path is compared too.
    expect_same<LumoraPrepareAssetsForm>(
        {R"({"cacheRoot":"c","items":[{"localPath":"a","maxSides":[1]},{"localPath":"b","maxSides":[-1]}]})",
         R"({"cacheRoot":"c","items":[{"localPath":"a","maxSides":[4294967296]}]})"});
    expect_same<QuilloPutForm>({R"({"workDir":"w","config":{"preview":{"export_workers":1.5}}})",
                                R"({"workDir":"w","config":{"preview":null}})"});
}

TEST(JsonFormValue, ReadsValues) {
    auto put = form::from_value<QuilloPutForm>(*json::parse(
        R"({"workDir":"w","config":{"preview":{"listen":null,"export_workers":3},"git":{"b":1,"a":[true]}}})"));
    ASSERT_TRUE(put.has_value());
    EXPECT_EQ(put->config.preview.export_workers, 3u);
    // lazy_img is absent from the input, so the initializer true in PreviewConfig survives.
    EXPECT_TRUE(put->config.preview.lazy_img);
    // git keeps the JSON it was given; b came first in the input, but the dump lists keys in
    // sorted order.
    EXPECT_EQ(put->config.git->dump(), R"({"a":[true],"b":1})");

    // Only the value form can hold more array items than fields; the text form stops at them.
    auto longer = form::from_value<GitCommitForm>(*json::parse(R"(["w","m","x"])"));
    // GitCommitForm describes two fields, so the third item has no field to go to.
    ASSERT_FALSE(longer.has_value());
    EXPECT_EQ(form::failure_text(longer.error()), "invalid length 3, expected fewer elements in array");
    auto variant = form::from_value<FindForm>(*json::parse(R"({"workDir":"w","keyword":"k","domain":{"source":1}})"));
    ASSERT_FALSE(variant.has_value());
    EXPECT_EQ(form::failure_text(variant.error()), "domain: invalid type: integer `1`, expected unit");
}

// Covers what the sample forms lack: maps, lists inside an optional map, and a field with two
// further names.
struct Theme {
    std::string name;
    std::map<std::string, std::uint32_t> sizes;
    std::optional<std::map<std::string, std::vector<std::string>>> groups;
    std::optional<std::string> templates_dir;
};
const form::Record<Theme>& form_record(std::type_identity<Theme>) {
    static const form::Record<Theme> r{
        "Theme",
        {
            form::required<&Theme::name>("name"),
            form::defaulted<&Theme::sizes>("sizes"),
            form::optional<&Theme::groups>("groups"),
            form::optional<&Theme::templates_dir>("templates_dir").alias("templatesDir").alias("tpl"),
        }};
    return r;
}

struct ValueFormCase {
    std::string text;
    std::string message;  // empty: read
};

// A wrong value is reported under the key as written, such as tpl, while a duplicate is reported
// under the main name templates_dir, even when neither key in the input used it.
TEST(JsonFormValue, MapsAndAliasesInBothForms) {
    const ValueFormCase cases[] = {
        {R"({"name":"n","sizes":{"b":2,"a":1}})", ""},
        {R"({"name":"n","sizes":{"a":-1}})", "sizes.a: invalid value: integer `-1`, expected u32"},
        {R"({"name":"n","sizes":[1]})", "sizes: invalid type: sequence, expected a map"},
        {R"({"name":"n","groups":{"x":["a",1]}})", "groups.x[1]: invalid type: integer `1`, expected a string"},
        {R"({"name":"n","groups":null})", ""},
        {R"({"name":"n","templatesDir":"t"})", ""},
        {R"({"name":"n","tpl":"t"})", ""},
        {R"({"name":"n","tpl":3})", "tpl: invalid type: integer `3`, expected a string"},
        {R"({"name":"n","templates_dir":"a","templatesDir":"b"})", "duplicate field `templates_dir`"},
        {R"({"name":"n","tpl":"a","templatesDir":"b"})", "duplicate field `templates_dir`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_message<Theme>(c.text), c.message) << c.text;
        EXPECT_EQ(value_message<Theme>(c.text), c.message) << c.text;
    }
    auto theme = form::from_value<Theme>(*json::parse(R"({"name":"n","tpl":"t","sizes":{"b":2,"a":1}})"));
    ASSERT_TRUE(theme.has_value());
    EXPECT_EQ(theme->templates_dir, "t");
    EXPECT_EQ((theme->sizes), (std::map<std::string, std::uint32_t>{{"a", 1}, {"b", 2}}));
    // A repeated map key is not a fault, unlike a repeated field: the later 5 replaces 1.
    auto repeated = form::read<Theme>(R"({"name":"n","sizes":{"a":1,"a":5}})");
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(repeated->sizes.at("a"), 5u);

    // Free-standing kinds read straight from a value.
    auto map = form::from_value<std::map<std::string, bool>>(*json::parse(R"({"x":true,"y":"no"})"));
    // No record encloses the map, so the path is just the key y.
    ASSERT_FALSE(map.has_value());
    EXPECT_EQ(form::failure_text(map.error()), R"(y: invalid type: string "no", expected a boolean)");
}

}  // namespace
