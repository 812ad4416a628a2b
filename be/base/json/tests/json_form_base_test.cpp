// Tables that list the members a record inherits: two views of one shared field set, each
// naming the shared members under its own keys, one of them with the set at a non-zero offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/reader.hpp"
#include "base/json/schema.hpp"
#include "json_sample_forms.hpp"

namespace inherited_forms {

namespace form = base::json::form;

// The members have no keys here, as a view's table names them. A table may also leave a member
// out, as Listed does with tags. The initial 7 in weight is what remains when the input gives no
// weight.
struct Shared {
    std::string id;
    std::optional<std::string> dir;
    std::int64_t weight = 7;
    std::vector<std::string> tags;
    friend bool operator==(const Shared&, const Shared&) = default;
};

// The shared set first: at offset 0.
struct Listed : Shared {
    std::string logical_path;
    friend bool operator==(const Listed&, const Listed&) = default;
};

// Another base first: the shared set behind it.
struct Stamp {
    std::int64_t at = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};
// Stamp comes first, so the Shared part starts behind at. The type of &Shown::id is still a
// pointer to a member of Shared, so the table has to add the base's offset to reach the right
// string.
struct Shown : Stamp, Shared {
    std::string url;
    friend bool operator==(const Shown&, const Shown&) = default;
};

const form::Record<Listed>& form_record(std::type_identity<Listed>) {
    // Row order decides the order of written keys and the positions in the array form. There is no
    // row for tags, so a Listed value neither reads nor writes them.
    static const form::Record<Listed> record{"Listed",
                                             {
                                                 form::required<&Listed::id>("id"),
                                                 form::required<&Listed::logical_path>("logicalPath"),
                                                 form::optional<&Listed::dir>("dir"),
                                                 form::defaulted<&Listed::weight>("weight").with_default(),
                                             }};
    return record;
}

const form::Record<Shown>& form_record(std::type_identity<Shown>) {
    // "ident" is the key that is written and named in refusals, while "key" is only a second
    // spelling accepted on input. The count of 6 in length refusals is the number of rows here,
    // inherited members included.
    static const form::Record<Shown> record{"Shown",
                                            {
                                                form::required<&Shown::id>("ident").alias("key"),
                                                form::defaulted<&Shown::at>("at"),
                                                form::optional<&Shown::dir>("folder").omit_empty(),
                                                form::required<&Shown::url>("url"),
                                                form::defaulted<&Shown::weight>("weight"),
                                                form::defaulted<&Shown::tags>("tags"),
                                            }};
    return record;
}

using sample::written;

// Returns the word "accepted" on success, so a text that should be refused but reads shows up as a
// plain string mismatch.
template <class T>
std::string refusal(std::string_view text) {
    auto got = form::read<T>(text);
    return got ? "accepted" : form::failure_text(text, got.error());
}

TEST(JsonFormInherited, ReadsInheritedMembersUnderEachViewsKeys) {
    auto listed = form::read<Listed>(R"({"logicalPath":"/a.md","id":"p1","dir":"/"})");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->id, "p1");
    EXPECT_EQ(listed->dir, "/");
    EXPECT_EQ(listed->logical_path, "/a.md");
    EXPECT_EQ(listed->weight, 7);

    auto shown = form::read<Shown>(R"({"url":"/a.html","key":"p2","at":5,"folder":"/d/","weight":-1,"tags":["x"]})");
    ASSERT_TRUE(shown.has_value());
    Shown expected;
    expected.at = 5;
    expected.id = "p2";
    expected.dir = "/d/";
    expected.weight = -1;
    expected.tags = {"x"};
    expected.url = "/a.html";
    EXPECT_EQ(*shown, expected);

    // Elements fill the rows by position: ident, at, folder, url. The last two rows are defaulted,
    // so four elements are enough and weight stays 7.
    auto array = form::read<Shown>(R"(["p3",1,null,"/u"])");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->id, "p3");
    EXPECT_EQ(array->at, 1);
    EXPECT_FALSE(array->dir);
    EXPECT_EQ(array->url, "/u");
    EXPECT_EQ(array->weight, 7);

    // Starts from an already parsed value instead of text, which must go through the same keys and
    // defaults.
    auto from_value = form::from_value<Shown>(*base::json::parse(R"({"ident":"p4","url":"/v","tags":["y","z"]})"));
    ASSERT_TRUE(from_value.has_value());
    EXPECT_EQ(from_value->id, "p4");
    EXPECT_EQ(from_value->tags, (std::vector<std::string>{"y", "z"}));
}

TEST(JsonFormInherited, RefusalsNameTheViewsKeysAndCounts) {
    struct Case {
        std::string text;
        std::string refusal;
    };
    // An alias counts as the same field, so "ident" followed by "key" is a duplicate, reported
    // under the main name. Column 18 is the closing quote of "key".
    const Case shown_cases[] = {
        {R"({"url":"/u"})", "missing field `ident` at line 1 column 12"},
        {R"({"ident":"a","key":"b","url":"/u"})", "duplicate field `ident` at line 1 column 18"},
        {R"({"ident":"a","url":"/u","folder":3})", "folder: invalid type: integer `3`, expected a string at line 1 column 34"},
        {"[]", "invalid length 0, expected struct Shown with 6 elements at line 1 column 2"},
        {R"({"ident":"a","url":"/u","tags":[1]})", "tags[0]: invalid type: integer `1`, expected a string at line 1 column 33"},
    };
    for (const auto& c : shown_cases) EXPECT_EQ(refusal<Shown>(c.text), c.refusal) << c.text;
    EXPECT_EQ(refusal<Listed>(R"({"id":"a"})"), "missing field `logicalPath` at line 1 column 10");
}

TEST(JsonFormInherited, WritesAndReadsBackEqual) {
    Shown shown;
    shown.at = 3;
    shown.id = "p";
    shown.url = "/p.html";
    shown.tags = {"t"};
    EXPECT_EQ(written(shown), R"({"ident":"p","at":3,"url":"/p.html","weight":7,"tags":["t"]})");
    // With dir set, folder appears in its row's place between at and url. Before this it was left
    // out because of omit_empty.
    shown.dir = "/d/";
    EXPECT_EQ(written(shown), R"({"ident":"p","at":3,"folder":"/d/","url":"/p.html","weight":7,"tags":["t"]})");
    auto back = form::read<Shown>(written(shown));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, shown);

    Listed listed;
    listed.id = "q";
    listed.logical_path = "/q.md";
    // The dir row of Listed has no omit_empty, so an empty optional is written as null.
    EXPECT_EQ(written(listed), R"({"id":"q","logicalPath":"/q.md","dir":null,"weight":7})");
}

TEST(JsonFormInherited, SchemaAndQueryForm) {
    // Properties come out sorted by key, so dir precedes id although its row is third. The default
    // of 7 is present because the weight row asks for it with with_default.
    EXPECT_EQ(base::json::schema::to_string(form::component<Listed>().schema()),
              R"({"type":"object","required":["id","logicalPath"],"properties":{"dir":{"type":["string","null"]},)"
              R"("id":{"type":"string"},"logicalPath":{"type":"string"},)"
              R"("weight":{"type":"integer","format":"int64","default":7}}})");
    // The query form takes the alias too, and %2F is decoded to a slash before the value is
    // stored.
    auto query = form::read_query<Shown>("url=%2Fu&key=p5&folder=%2Fd%2F");
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(query->id, "p5");
    EXPECT_EQ(query->dir, "/d/");
    EXPECT_EQ(query->url, "/u");
}

}  // namespace inherited_forms
