/*
 * Feeds JSON bodies, URL queries and content types to the form reader and checks the exact status
 * and text of its refusals, or the members it filled. Body refusals go through expect_cases, which
 * calls read_body and compares the whole message, so a changed word, path or column fails a test.
 * Broken JSON gives status 400 and well-formed JSON of the wrong shape mostly 422, though some
 * shape errors below also count as 400. Tests that look at members call form::read or
 * form::read_query instead. Columns count from 1, and the sample forms come from
 * json_sample_forms.hpp.
 */
#include "base/json/form.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json_sample_forms.hpp"

namespace {

namespace form = base::json::form;
using namespace sample;

struct Case {
    std::string body;
    // With status 0 the text is not compared, so those rows leave it empty.
    unsigned status;  // 0: read
    std::string text;
};

// F cannot be deduced from the list and must be named in the call. A body that reads when it
// should be refused stops this helper at the ASSERT, so later rows of the same list are not run,
// but the calling test goes on with its next statement.
template <class F>
void expect_cases(std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        auto got = form::read_body<F>(c.body);
        if (c.status == 0) {
            // The error is looked at only when there is no value, so the message is built without
            // touching an absent error.
            EXPECT_TRUE(got.has_value()) << c.body << " -> " << (got ? "" : got.error().body);
            continue;
        }
        ASSERT_FALSE(got.has_value()) << c.body;
        EXPECT_EQ(got.error().status, c.status) << c.body;
        EXPECT_EQ(got.error().body, c.text) << c.body;
    }
}

const std::string syntax = "Failed to parse the request body as JSON: ";
const std::string data = "Failed to deserialize the JSON body into the target type: ";

TEST(JsonForm, ObjectFormRefusals) {
    expect_cases<ListDirForm>({
        {"{}", 422, data + "missing field `workDir` at line 1 column 2"},
        {"", 400, syntax + "EOF while parsing a value at line 1 column 0"},
        {R"({"workDir":"a"}x)", 400, syntax + "trailing characters at line 1 column 16"},
        {"{\"workDir\":\"a\"}  \n", 0, ""},
        {R"({"workDir":null})", 422, data + "workDir: invalid type: null, expected a string at line 1 column 15"},
        {"null", 422, data + "invalid type: null, expected struct ListDirForm at line 1 column 4"},
        {R"("x")", 422, data + R"(invalid type: string "x", expected struct ListDirForm at line 1 column 3)"},
        {"5", 422, data + "invalid type: integer `5`, expected struct ListDirForm at line 1 column 1"},
        {R"({"workdir":"a","WorkDir":"b"})", 422, data + "missing field `workDir` at line 1 column 29"},
        {R"({"workDir":"a","workDir":null})", 422, data + "duplicate field `workDir` at line 1 column 24"},
        {R"({"workDir":"a" ,"workDir" :1})", 422, data + "duplicate field `workDir` at line 1 column 26"},
        {R"({"x":{"deep":[1,2,{"a":null}]},"workDir":"w","x":[],"x":1})", 0, ""},
        {R"({"workDir":"w","x":[1,})", 400, syntax + "x: expected value at line 1 column 23"},
        {R"({"workDir":"w",})", 400, syntax + "trailing comma at line 1 column 16"},
        {R"({"workDir":"w" "path":"p"})", 400, syntax + "expected `,` or `}` at line 1 column 16"},
        {R"({"workDir" "w"})", 400, syntax + "workDir: expected `:` at line 1 column 12"},
        {R"({"work\u0044ir":1})", 422,
         data + "workDir: invalid type: integer `1`, expected a string at line 1 column 17"},
        {R"({"workDir":"a)", 400, syntax + "workDir: EOF while parsing a string at line 1 column 13"},
        {R"({"workDir":"a")", 400, syntax + "EOF while parsing an object at line 1 column 14"},
    });
    // A null still counts as giving the field, so the second occurrence is a duplicate. Column 88
    // is the closing quote of the repeated key.
    expect_cases<WriteFileForm>({
        {R"({"workDir":"w","path":"p","content":"c","maintainFrontmatter":null,"maintainFrontmatter":true})", 422,
         data + "duplicate field `maintainFrontmatter` at line 1 column 88"},
    });
}

TEST(JsonForm, NestedPaths) {
    // A wrong value is reported under its full path, auth.username, but a duplicate key under the
    // object that holds it, auth. When the fault comes where a key should start, the path ends in
    // a question mark. An empty object reads because no member of auth is required by name, while
    // an empty array is refused: the array form still needs its elements.
    expect_cases<GitSyncForm>({
        {R"({"workDir":"w","auth":{"username":1}})", 422,
         data + "auth.username: invalid type: integer `1`, expected a string at line 1 column 35"},
        {R"({"workDir":"w","auth":{"mode":"a","mode":"b"}})", 422,
         data + "auth: duplicate field `mode` at line 1 column 40"},
        {R"({"workDir":"w","auth":nul})", 400, syntax + "auth: expected ident at line 1 column 26"},
        {R"({"workDir":"w","auth":{"mode":"m",}})", 400, syntax + "auth.?: trailing comma at line 1 column 35"},
        {R"({"workDir":"w","auth":["a","b","c","d"]})", 422,
         data + "auth: invalid length 4, expected struct GitRemoteAuth with 5 elements at line 1 column 39"},
        {R"({"workDir":"w","auth":[]})", 422,
         data + "auth: invalid length 0, expected struct GitRemoteAuth with 5 elements at line 1 column 24"},
        {R"({"workDir":"w","auth":null})", 0, ""},
        {R"({"workDir":"w","auth":{}})", 0, ""},
    });
    // An element of the wrong type carries its index, paths[1]. A trailing comma belongs to no
    // element, so only the list is named.
    expect_cases<GitPathsForm>({
        {R"({"workDir":"w","paths":["a",2]})", 422,
         data + "paths[1]: invalid type: integer `2`, expected a string at line 1 column 29"},
        {R"({"workDir":"w","paths":["a",]})", 400, syntax + "paths: trailing comma at line 1 column 29"},
        {R"({"workDir":"w","paths":"a"})", 422,
         data + R"(paths: invalid type: string "a", expected a sequence at line 1 column 26)"},
    });
    // Paths follow the way the input was written. Objects give names, as in
    // files[0].matched[1].replace. In the array form the same kind of field becomes
    // [4][0][1][0][2]: fifth element of the form, first file, its second element, first match,
    // third element.
    expect_cases<ReplaceForm>({
        {R"({"workDir":"w","keyword":"k","files":[{"path":"p","matched":[{"start":0,"end":1,"replace":true,"exclude":false},{"start":0,"end":1,"replace":"x","exclude":false}]}]})",
         422,
         data + R"(files[0].matched[1].replace: invalid type: string "x", expected a boolean at line 1 column 144)"},
        {R"(["w","k",null,null,[["p",[[0,1,"x",false]]]]])", 422,
         data + R"([4][0][1][0][2]: invalid type: string "x", expected a boolean at line 1 column 34)"},
        {R"(["w","k",null,null,[["p",[[0,1,true,false]]]]])", 0, ""},
    });
    // The bounds of u32 are tested from both sides: 4294967295 is 2^32 - 1 and reads, one more is
    // refused. A number out of range is an invalid value, not an invalid type, because it is still
    // an integer.
    expect_cases<LumoraPrepareAssetsForm>({
        {R"({"cacheRoot":"c","items":[{"localPath":"a","maxSides":[1]},{"localPath":"b","maxSides":[-1]}]})", 422,
         data + "items[1].maxSides[0]: invalid value: integer `-1`, expected u32 at line 1 column 90"},
        {R"({"cacheRoot":"c","items":[{"localPath":"a","maxSides":[4294967296]}]})", 422,
         data + "items[0].maxSides[0]: invalid value: integer `4294967296`, expected u32 at line 1 column 65"},
        {R"({"cacheRoot":"c","items":[{"localPath":"a","maxSides":[4294967295]}]})", 0, ""},
    });
}

TEST(JsonForm, Enumerations) {
    // A variant may be written as a string or as an object with the variant as key and null as
    // value. A number in its place is reported as a syntax error with status 400, unlike other
    // type mismatches. With two variants the message joins them with "or"; the next list shows the
    // "one of" wording for three.
    expect_cases<FindForm>({
        {R"({"workDir":"w","keyword":"k","domain":"nope"})", 422,
         data + "domain: unknown variant `nope`, expected `source` or `readable` at line 1 column 44"},
        {R"({"workDir":"w","keyword":"k","domain":5})", 400, syntax + "domain: expected value at line 1 column 39"},
        {R"({"workDir":"w","keyword":"k","domain":{"readable":null}})", 0, ""},
        {R"({"workDir":"w","keyword":"k","domain":null,"opts":[]})", 0, ""},
    });
    // Variant names are case-sensitive. For pos, 1.0 is refused as a floating point number
    // although it is whole, and -1 is an integer but out of range, hence the different wording.
    expect_cases<CompletionLinkForm>({
        {R"({"workDir":"w","keyword":"k","kind":"MD-LINK"})", 422,
         data + "kind: unknown variant `MD-LINK`, expected one of `wiki`, `md-link`, `md-image` at line 1 column 45"},
        {R"({"workDir":"w","keyword":"k","fromFile":null,"pos":1.0})", 422,
         data + "pos: invalid type: floating point `1.0`, expected u64 at line 1 column 54"},
        {R"({"workDir":"w","keyword":"k","pos":"5"})", 422,
         data + R"(pos: invalid type: string "5", expected u64 at line 1 column 38)"},
        {R"({"workDir":"w","keyword":"k","pos":-1})", 422,
         data + "pos: invalid value: integer `-1`, expected u64 at line 1 column 37"},
    });
    auto domain = form::read<FindForm>(R"({"workDir":"w","keyword":"k","domain":{"readable":null}})");
    ASSERT_TRUE(domain.has_value());
    EXPECT_EQ(domain->domain, FindDomain::Readable);
    auto kind = form::read<CompletionLinkForm>(R"(["w","k",null,7,"md-image"])");
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(kind->kind, CompletionLinkKind::MdImage);
    EXPECT_EQ(kind->pos, 7u);
}

TEST(JsonForm, ArrayForm) {
    // Too few elements is a 422 at the closing bracket. Too many is a 400, found when a further
    // element starts after the last field: column 10 is the opening quote of "c".
    expect_cases<ListDirForm>({
        {"[]", 422, data + "invalid length 0, expected struct ListDirForm with 2 elements at line 1 column 2"},
        {R"(["a","b","c"])", 400, syntax + "trailing characters at line 1 column 10"},
    });
    expect_cases<WriteFileForm>({
        {R"(["a","b","c"])", 0, ""},
        {R"(["a","b"])", 422,
         data + "invalid length 2, expected struct WriteFileForm with 4 elements at line 1 column 9"},
    });
    // One expected element is written in the singular.
    expect_cases<QuilloGetForm>({
        {"[]", 422, data + "invalid length 0, expected struct QuilloGetForm with 1 element at line 1 column 2"},
    });
    // The length in the message is the position of the first element that could not be filled, not
    // the count given. With ["k"] the second field may be left out and is passed over, the third
    // is needed and absent, so the message says 2.
    expect_cases<FindPreviewForm>({
        {R"(["k"])", 422,
         data + "invalid length 2, expected struct FindPreviewForm with 4 elements at line 1 column 5"},
        {R"(["k",null,"r",[{"path":"p","summary":["s"]}]])", 0, ""},
    });
    // The second field may be absent in an object, but an array has to hold a null for it.
    expect_cases<WorkspaceLintForm>({
        {R"(["w"])", 422,
         data + "invalid length 1, expected struct WorkspaceLintForm with 2 elements at line 1 column 5"},
        {R"(["w",null])", 0, ""},
        {R"({"workDir":"w"})", 0, ""},
    });
    // Two elements stop at the third field, which needs at least a null. Four are enough, since
    // the fifth, kind, has a fallback.
    expect_cases<CompletionLinkForm>({
        {R"(["w","k"])", 422,
         data + "invalid length 2, expected struct CompletionLinkForm with 5 elements at line 1 column 9"},
        {R"(["w","k",null,null])", 0, ""},
    });
    // The end of input is named by what was expected next: after an element the list is
    // unfinished, after a comma a value is. A null reports its last column, 9, and the number 3
    // its only one, 6.
    expect_cases<GitCommitForm>({
        {R"(["w","m","x"])", 400, syntax + "trailing characters at line 1 column 10"},
        {R"(["w","m",])", 400, syntax + "trailing comma at line 1 column 10"},
        {R"(["w",null])", 422, data + "[1]: invalid type: null, expected a string at line 1 column 9"},
        {R"(["w",3])", 422, data + "[1]: invalid type: integer `3`, expected a string at line 1 column 6"},
        {R"(["w" "m"])", 400, syntax + "expected `,` or `]` at line 1 column 6"},
        {R"(["w")", 400, syntax + "EOF while parsing a list at line 1 column 4"},
        {R"(["w",)", 400, syntax + "EOF while parsing a value at line 1 column 5"},
    });
    expect_cases<GitSyncForm>({{R"(["w"])", 0, ""}});

    // Elements left off the end take the same state as absent keys: paths becomes an empty list,
    // and all stays unset.
    auto paths = form::read<GitPathsForm>(R"(["w"])");
    ASSERT_TRUE(paths.has_value());
    EXPECT_TRUE(paths->paths.empty());
    EXPECT_FALSE(paths->all.has_value());
    auto list = form::read<ListDirForm>(R"(["/w"])");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->work_dir, "/w");
    EXPECT_EQ(list->path, "");
}

TEST(JsonForm, ValuesAndDefaults) {
    // Here listen is null and so unset, lazy_img is absent and keeps its default of true, and the
    // unknown key extra is skipped. The git value is kept as free JSON, and its dump has the keys
    // sorted, a before b.
    auto put = form::read<QuilloPutForm>(
        R"({"workDir":"w","config":{"preview":{"listen":null,"export_workers":3,"extra":[1]},"git":{"b":1,"a":[true]}}})");
    ASSERT_TRUE(put.has_value());
    EXPECT_EQ(put->work_dir, "w");
    EXPECT_FALSE(put->config.preview.listen.has_value());
    EXPECT_TRUE(put->config.preview.lazy_img);
    EXPECT_EQ(put->config.preview.export_workers, 3u);
    ASSERT_TRUE(put->config.git.has_value());
    EXPECT_EQ(put->config.git->dump(), R"({"a":[true],"b":1})");

    // Arrays may nest for inner records too. The config array has one element, preview, which in
    // turn gives listen and lazy_img; git is left off the end and stays unset.
    auto arrays = form::read<QuilloPutForm>(R"(["w",[[null,false]]])");
    ASSERT_TRUE(arrays.has_value());
    EXPECT_FALSE(arrays->config.preview.lazy_img);
    EXPECT_FALSE(arrays->config.git.has_value());

    // A null is not the same as an absent key. The bodies in DepthBudget leave preview out and
    // still read, but a null there is refused because the field is not optional.
    expect_cases<QuilloPutForm>({
        {R"({"workDir":"w","config":{"preview":null}})", 422,
         data + "config.preview: invalid type: null, expected struct PreviewConfig at line 1 column 39"},
        {R"({"workDir":"w","config":{"preview":{"export_workers":1.5}}})", 422,
         data + "config.preview.export_workers: invalid type: floating point `1.5`, expected u64 at line 1 column 56"},
    });
}

TEST(JsonForm, DepthBudget) {
    // The form and config objects spend two levels; a free value may nest to 127 in all.
    auto nested = [](int levels) {
        // Opens and closes the given number of arrays inside config.git, so the total depth is
        // levels plus 2.
        return R"({"workDir":"w","config":{"git":)" + std::string(levels, '[') + std::string(levels, ']') + "}}";
    };
    // 125 arrays plus the two objects make 127 and read; 126 make 128 and are refused. The text
    // before the arrays is 31 characters long, so column 157 is 31 + 126, the last opening
    // bracket.
    EXPECT_TRUE(form::read<QuilloPutForm>(nested(125)).has_value());
    auto deep = form::read_body<QuilloPutForm>(nested(126));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().status, 400u);
    EXPECT_EQ(deep.error().body, syntax + "config.git: recursion limit exceeded at line 1 column 157");

    // The value of an unknown key is skipped without being stored, and the depth limit does not
    // apply to it: 5000 levels still read.
    std::string unknown = R"({"workDir":"w","config":{"x":)" + std::string(5000, '[') + std::string(5000, ']') + "}}";
    EXPECT_TRUE(form::read<QuilloPutForm>(unknown).has_value());
}

TEST(JsonForm, FieldPathText) {
    using Kind = form::Segment::Kind;
    // An empty path prints as a dot but is not shown, and neither is a path made only of an
    // unknown segment. This fits the top-level refusals above, which have no path before the
    // message.
    form::FieldPath empty;
    EXPECT_EQ(empty.to_string(), ".");
    EXPECT_FALSE(empty.shown());
    form::FieldPath unknown{{{Kind::Unknown, "", 0}}};
    EXPECT_FALSE(unknown.shown());
    // The dot goes between a segment and a following key, so an index at the start has none, and
    // an index after a key attaches directly.
    form::FieldPath p{{{Kind::Index, "", 3}, {Kind::Key, "mode", 0}}};
    EXPECT_EQ(p.to_string(), "[3].mode");
    form::FieldPath q{{{Kind::Key, "files", 0},
                       {Kind::Index, "", 0},
                       {Kind::Key, "matched", 0},
                       {Kind::Index, "", 1},
                       {Kind::Key, "start", 0}}};
    EXPECT_EQ(q.to_string(), "files[0].matched[1].start");
}

TEST(JsonForm, ContentType) {
    struct TypeCase {
        std::optional<std::string_view> value;
        bool json;
    };
    // The type is compared without regard to case, and a subtype ending in +json counts as JSON.
    // Parameters are allowed but must be well formed, so a charset without a value is refused, as
    // is a stray control byte. An absent header is refused like an empty one.
    const TypeCase cases[] = {
        {std::nullopt, false},
        {"text/plain", false},
        {"application/json", true},
        {"APPLICATION/JSON", true},
        {"application/json; charset=utf-8", true},
        {"application/json;charset=\"utf-8\"", true},
        {"application/problem+json", true},
        {"application/vnd.api+json;charset=utf-8", true},
        {"application/jsonx", false},
        {"application/", false},
        {"application/json; charset", false},
        {"application/json\x01", false},
        {"json", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form::is_json_content_type(c.value), c.json) << (c.value ? *c.value : "(none)");
    }
    // The result is the refusal itself, so an empty optional means that the type was accepted.
    auto refused = form::check_content_type("text/plain");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 415u);
    EXPECT_EQ(refused->body, "Expected request with `Content-Type: application/json`");
    EXPECT_FALSE(form::check_content_type("application/json").has_value());
    EXPECT_EQ(form::body_too_large().status, 413u);
    EXPECT_EQ(form::body_too_large().body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(form::body_failed("connection reset").body, "Failed to buffer the request body: connection reset");
}

TEST(JsonForm, QueryForm) {
    const std::string prefix = "Failed to deserialize query string: ";
    struct QueryCase {
        std::string query;
        std::string refusal;
    };
    // Query refusals have status 400 and give no line or column. When both fields are absent,
    // workDir is the one reported.
    const QueryCase refused[] = {
        {"", prefix + "missing field `workDir`"},
        {"path=a", prefix + "missing field `workDir`"},
        {"workDir=w", prefix + "missing field `path`"},
        {"workDir=w&path=a&path=b", prefix + "duplicate field `path`"},
        {"workdir=w&path=a", prefix + "missing field `workDir`"},
    };
    for (const auto& c : refused) {
        auto got = form::read_query<RawFileQuery>(c.query);
        ASSERT_FALSE(got.has_value()) << c.query;
        EXPECT_EQ(got.error().status, 400u);
        EXPECT_EQ(got.error().body, c.refusal);
    }
    // The empty pair between the two ampersands and the unknown x are skipped, and a plus sign in
    // a value becomes a space.
    auto q = form::read_query<RawFileQuery>("workDir=%2Fw&x=1&&path=a+b.md");
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->work_dir, "/w");
    EXPECT_EQ(q->path, "a b.md");
    // An empty value still satisfies a required field. %zz is not a valid escape and stays as it
    // is, while %ff decodes to a byte that is not valid UTF-8 and is replaced by U+FFFD, the three
    // bytes at the end of the expected text.
    auto empty = form::read_query<RawFileQuery>("path=&workDir=caf%C3%A9%zz%ff");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->path, "");
    EXPECT_EQ(empty->work_dir, "caf\xc3\xa9%zz\xef\xbf\xbd");
}

TEST(JsonForm, ReadsFields) {
    auto sync = form::read<GitSyncForm>(
        R"({"workDir":"/w","branch":"main","auth":{"mode":"token","password":"p\u00e9"},"unknown":{"a":[]}})");
    ASSERT_TRUE(sync.has_value());
    EXPECT_EQ(sync->work_dir, "/w");
    EXPECT_EQ(sync->branch, "main");
    EXPECT_FALSE(sync->remote_url.has_value());
    ASSERT_TRUE(sync->auth.has_value());
    EXPECT_EQ(sync->auth->mode, "token");
    EXPECT_EQ(sync->auth->password, "p\xc3\xa9");
    EXPECT_FALSE(sync->auth->username.has_value());

    // Both spellings are mixed in one body: the match is an array inside objects, so 3 and 5 land
    // in start and end by position. In opts only regex is given, and whole_word falls back to
    // false.
    auto replace = form::read<ReplaceForm>(
        R"({"workDir":"w","keyword":"k","opts":{"regex":true},"files":[{"path":"a.md","matched":[[3,5,true,false]]}]})");
    ASSERT_TRUE(replace.has_value());
    ASSERT_TRUE(replace->opts.has_value());
    EXPECT_TRUE(replace->opts->regex);
    EXPECT_FALSE(replace->opts->whole_word);
    ASSERT_EQ(replace->files.size(), 1u);
    ASSERT_TRUE(replace->files[0].matched.has_value());
    EXPECT_EQ((*replace->files[0].matched)[0].start, 3u);
    EXPECT_EQ((*replace->files[0].matched)[0].end, 5u);
}

}  // namespace
