/*
 * Checks the JSON form of posts, their parts and the post query arguments. form::read turns text
 * into a record or an error, and two helpers reduce failures and written records to strings that
 * can be compared. The cases fix which fields may be absent, which alternative names are taken,
 * and how records are read from arrays by position. Several error texts are cut or matched by
 * prefix, so only their leading part is fixed.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/domain_json.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core::domain {
namespace {

namespace form = base::json::form;

// Valid input gives the word "accepted" instead of an error, so a test that only needs a refusal
// compares against it.
template <class T>
std::string refusal(std::string_view text) {
    auto r = form::read<T>(text);
    if (r) return "accepted";
    return form::failure_text(text, r.error());
}

template <class T>
std::string written(const T& value) {
    std::string out;
    base::json::Writer w(out);
    write_json(w, value);
    return out;
}

TEST(PostJson, RoundTripAndDefaults) {
    PostItem post = test::note("/blog/a.md", "title: T\ntemplate: page.html\ntags: [x]\nkeep: {b: 1, a: [2]}",
                               "Hi ![i](p.png) [[w]] {.c}\n");
    post.prev_id = "p";
    const std::string text = to_json_text(post);
    auto back = form::read<PostItem>(text);
    ASSERT_TRUE(back) << form::failure_text(text, back.error());
    EXPECT_EQ(*back, post);
    // Only keep is left in meta, without title, template or tags. Its keys are sorted, so a
    // precedes b although the front matter has them the other way round.
    EXPECT_TRUE(
        text.starts_with("{\"id\":\"" + post.id + "\",\"title\":\"T\",\"meta\":{\"keep\":{\"a\":[2],\"b\":1}},"))
        << text;
    // content_resources follows prev_id directly, which shows that the unset next_id is left out
    // rather than written as null.
    EXPECT_NE(text.find("\"template\":\"page.html\",\"prev_id\":\"p\",\"content_resources\":"), std::string::npos);

    PostItem bare = test::note("/b.md");
    const std::string bare_text = to_json_text(bare);
    // An unset template is omitted, while an empty attrs_lex is still written with its four
    // members.
    EXPECT_EQ(bare_text.find("template"), std::string::npos);
    EXPECT_NE(bare_text.find("\"attrs_lex\":{\"tags\":[],\"classes\":[],\"keys\":[],\"values\":{}}"),
              std::string::npos);
}

TEST(PostJson, ReadingRules) {
    // head and tail leave out the two time fields, so each case can supply its own spelling of
    // them.
    const std::string head =
        R"("id":"i","title":"t","meta":{},"dir":"/","logical_path":"/a.md","slug":"a","summary":"")";
    const std::string tail = R"("draft":false,"tags":[],"weight":0)";
    auto minimal = form::read<PostItem>("{" + head + R"(,"date":5,"updated":6,)" + tail + "}");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->created_at, 5);
    EXPECT_EQ(minimal->updated_at, 6);
    EXPECT_EQ(minimal->content_size, 0);
    EXPECT_EQ(minimal->attrs_lex, attrs_lex::PostAttrsLex{});
    // date already fills created_at, so the second spelling counts as a duplicate. The first 28
    // characters are exactly the expected message; what follows is not compared.
    EXPECT_EQ(refusal<PostItem>("{" + head + R"(,"date":5,"created_at":5,"updated_at":6,)" + tail + "}").substr(0, 28),
              "duplicate field `created_at`");
    EXPECT_EQ(refusal<PostItem>(R"({"id":"i","title":"t","meta":{},"dir":"/","logical_path":"/a.md"})").substr(0, 22),
              "missing field `slug` a");
    EXPECT_EQ(refusal<PostItem>("7").substr(0, 47), "invalid type: integer `7`, expected struct Post");
    // Array members are read in field order: 1 and 2 are the times, 3 is the weight and "n" lands
    // in next_id.
    const std::string array = R"(["i","t",{},"/","/a.md","a","",1,2,true,["x"],3,null,null,"n"])";
    auto from_array = form::read<PostItem>(array);
    ASSERT_TRUE(from_array) << refusal<PostItem>(array);
    EXPECT_EQ(from_array->next_id, "n");
    EXPECT_TRUE(from_array->draft);
    // Without its fifteenth element the array is refused, though an object may omit next_id.
    EXPECT_NE(refusal<PostItem>(R"(["i","t",{},"/","/a.md","a","",1,2,true,["x"],3,null,null])"), "accepted");
}

TEST(PostJson, Parts) {
    using content_resources::ContentResourceRef;
    // A variant may be given as an object with a null value, but it is written back as a plain
    // string. The unknown x is ignored.
    auto ref = form::read<ContentResourceRef>(R"({"kind":"image","src":"a.png","via":{"image":null},"x":1})");
    ASSERT_TRUE(ref);
    EXPECT_EQ(written(*ref), R"({"kind":"image","src":"a.png","via":"image"})");
    EXPECT_TRUE(refusal<ContentResourceRef>(R"({"kind":"movie","src":"a","via":"link"})")
                    .starts_with("kind: unknown variant `movie`, expected one of `image`, `audio`, `video`, `other`"));
    // The members are given by position; the three left as nullopt do not appear in the output.
    content_resources::ContentResource out{content_resources::ContentResourceKind::Video,
                                           "//x/v.mp4",
                                           content_resources::ContentResourceVia::Link,
                                           "//x/v.mp4",
                                           std::nullopt,
                                           "T",
                                           std::nullopt,
                                           std::nullopt,
                                           true};
    EXPECT_EQ(written(out),
              R"({"kind":"video","src":"//x/v.mp4","via":"link","url":"//x/v.mp4","title":"T","external":true})");

    // Absent columns default to 1 for the start and 0 for the end.
    auto link = form::read<outgoing_links::OutgoingLinkRef>(R"({"raw":"a","line":3,"snippet":"s"})");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->column, 1u);
    EXPECT_EQ(link->end_column, 0u);
    EXPECT_EQ(written(*link), R"({"raw":"a","line":3,"column":1,"end_column":0,"snippet":"s"})");

    auto lex = form::read<attrs_lex::PostAttrsLex>(R"([["t"],[],["k"],{"k":["v"]}])");
    ASSERT_TRUE(lex);
    EXPECT_EQ(written(*lex), R"({"tags":["t"],"classes":[],"keys":["k"],"values":{"k":["v"]}})");

    EXPECT_EQ(form::read<LinkItem>(R"(["b","/b"])").value(), (LinkItem{"b", "/b"}));
    // A LinkItem array needs exactly two elements, so one and three are refused, as is a bare
    // string.
    EXPECT_NE(refusal<LinkItem>("\"a\""), "accepted");
    EXPECT_NE(refusal<LinkItem>(R"(["a"])"), "accepted");
    EXPECT_NE(refusal<LinkItem>(R"(["a","b","c"])"), "accepted");
    EXPECT_EQ(refusal<LinkItem>(R"({"url":"/a"})").substr(0, 25), "missing field `caption` a");
    EXPECT_EQ(written(LinkItem{"a", "/a"}), R"({"caption":"a","url":"/a"})");
    EXPECT_EQ(written(BreadcrumbItem{"Home", "/", true, false}),
              R"({"title":"Home","url":"/","is_first":true,"is_last":false})");
}

TEST(FetchPostsArgsJson, Forms) {
    auto empty = form::read<FetchPostsArgs>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, FetchPostsArgs{});
    EXPECT_EQ(empty->limit, 50u);
    // date stands for created_at here too, and an explicit null is accepted for dir.
    auto date = form::read<FetchPostsArgs>(R"({"order_by":"date","order_direction":{"asc":null},"dir":null})");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->order_by, PostsOrderBy::CreatedAt);
    EXPECT_EQ(date->order_direction, PostsOrderDirection::Asc);
    EXPECT_TRUE(refusal<FetchPostsArgs>(R"({"order_by":"size"})")
                    .starts_with("order_by: unknown variant `size`, expected one of `default`, `updated_at`, "
                                 "`created_at`, `date`, `title`"));
    EXPECT_NE(refusal<FetchPostsArgs>(R"({"limit":-1})"), "accepted");
    // draft may be absent, as in the empty object above, but not null.
    EXPECT_NE(refusal<FetchPostsArgs>(R"({"draft":null})"), "accepted");
    EXPECT_NE(refusal<FetchPostsArgs>(R"({"limit":1,"limit":2})").find("duplicate field `limit`"), std::string::npos);
    // Ten elements are enough, and limit then keeps its default of 50; nine are too few and
    // thirteen too many.
    auto ten = form::read<FetchPostsArgs>(R"(["/a",null,null,true,false,false,false,null,"title",null])");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->limit, 50u);
    EXPECT_TRUE(ten->draft);
    EXPECT_NE(refusal<FetchPostsArgs>(R"(["/a",null,null,true,false,false,false,null,"title"])"), "accepted");
    EXPECT_NE(refusal<FetchPostsArgs>(R"(["/a",null,null,true,false,false,false,null,null,null,0,1,2])"), "accepted");
    // from_value takes an already built JSON value, so no text is parsed here.
    auto from_value = form::from_value<FetchPostsArgs>(base::json::Value::object({{"offset", 3}}));
    ASSERT_TRUE(from_value);
    EXPECT_EQ(from_value->offset, 3u);
}

}  // namespace
}  // namespace vantle_publish_core::domain
