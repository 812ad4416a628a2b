/*
 * Checks how the find, preview, replace, markdown rendering and link forms are read from JSON
 * objects and from arrays in field order. Accepted bodies are compared by value, and refused ones
 * by status and exact message. Many cases turn on the difference between a field that was left
 * out, one sent as null and one sent empty. Records nested in a form, such as options, matches and
 * replacements, can be objects or arrays regardless of the shape around them.
 */
#include "md_links/forms.hpp"
#include "render/forms.hpp"
#include "vnkn_serve/find/forms.hpp"

#include "forms_support.hpp"

namespace {

using namespace forms_test;
using vnkn_serve::find::FindDomain;
using vnkn_serve::find::FindOption;
using vnkn_serve::httpd::FindForm;
using vnkn_serve::httpd::FindPreviewForm;
using vnkn_serve::httpd::RenderMarkdownForm;
using vnkn_serve::httpd::ReplaceForm;
using vnkn_serve::md::qomx_links::ListLinkDestsForm;
using vnkn_serve::md::qomx_links::RewriteLinkDestsForm;

TEST(FindForms, FindOptionShapes) {
    struct OptsCase {
        std::string opts;
        FindOption want;
    };
    // The list type is spelled out because nested braces alone give the loop nothing to deduce
    // from. Short arrays fill from the front, so "[true]" sets the first flag and leaves the other
    // two false. The unknown key "other" is ignored.
    for (const auto& c : std::initializer_list<OptsCase>{
             {"{}", {}},
             {"[]", {}},
             {R"({"regex":true})", {false, false, true}},
             {"[true]", {true, false, false}},
             {"[false,true,true]", {false, true, true}},
             {R"({"wholeWord":true,"other":[1]})", {false, true, false}},
         }) {
        auto f = accepted<FindForm>(R"({"workDir":"/w","keyword":"k","opts":)" + c.opts + "}");
        // An empty record still counts as sent, so the optional is set with all flags false. The
        // assertion must come before the dereference below.
        ASSERT_TRUE(f.opts) << c.opts;
        EXPECT_EQ(*f.opts, c.want) << c.opts;
    }
    const std::string head = R"({"workDir":"/w","keyword":"k","opts":)";
    // The fourth flag is a syntax refusal with status 400, reported at column 54 where it starts,
    // while a null flag is a data refusal with status 422.
    expect_refusals<FindForm>({
        {head + R"({"regex":null}})", 422,
         data + "opts.regex: invalid type: null, expected a boolean at line 1 column 50"},
        {head + "[true,true,true,true]}", 400, syntax + "opts: trailing characters at line 1 column 54"},
    });
}

TEST(FindForms, Find) {
    auto bare = accepted<FindForm>(R"({"workDir":"/w","keyword":"k"})");
    EXPECT_FALSE(bare.opts);
    EXPECT_EQ(bare.files, std::nullopt);
    EXPECT_EQ(bare.include_dirs, std::nullopt);
    EXPECT_EQ(bare.domain, std::nullopt);
    // The reader accepts an empty keyword; it demands the key, not any text.
    EXPECT_EQ(accepted<FindForm>(R"({"workDir":"/w","keyword":""})").keyword, "");
    EXPECT_EQ(accepted<FindForm>(R"(["/w","k"])").domain, std::nullopt);

    // Files are a list, while include_dirs stays one string with its comma in place. Null for opts
    // is accepted in its array position.
    auto full = accepted<FindForm>(R"(["/w","k",null,["a.md"],"notes,blog","readable"])");
    EXPECT_EQ(full.files, (std::vector<std::string>{"a.md"}));
    EXPECT_EQ(full.include_dirs, "notes,blog");
    EXPECT_EQ(full.domain, FindDomain::Readable);
    // A domain may also be written as an object with the variant name as its key and null as its
    // value.
    EXPECT_EQ(accepted<FindForm>(R"({"workDir":"/w","keyword":"k","domain":{"readable":null}})").domain,
              FindDomain::Readable);
    EXPECT_EQ(accepted<FindForm>(R"({"workDir":"/w","keyword":"k","domain":"source"})").domain, FindDomain::Source);

    const std::string head = R"({"workDir":"/w","keyword":"k",)";
    // Variant names are case-sensitive. A number for domain is a 400 syntax refusal, unlike the
    // wrong types elsewhere, which give 422. The includeDirs array is refused before its bracket
    // is consumed, so the column stays at 44, on the colon.
    expect_refusals<FindForm>({
        {head + R"("domain":"Readable"})", 422,
         data + "domain: unknown variant `Readable`, expected `source` or `readable` at line 1 column 49"},
        {head + R"("domain":1})", 400, syntax + "domain: expected value at line 1 column 40"},
        {head + R"("includeDirs":["notes"]})", 422,
         data + "includeDirs: invalid type: sequence, expected a string at line 1 column 44"},
        {R"(["/w"])", 422, data + "invalid length 1, expected struct FindForm with 6 elements at line 1 column 6"},
    });
}

TEST(FindForms, Preview) {
    // Null leaves opts unset, and the markup in the summary comes through unchanged.
    auto f = accepted<FindPreviewForm>(R"(["k",null,"r",[{"path":"a.md","summary":["<b>k</b>"]}]])");
    EXPECT_FALSE(f.opts);
    EXPECT_EQ(f.replaced, "r");
    ASSERT_EQ(f.source.size(), 1u);
    EXPECT_EQ(f.source[0].summary, (std::vector<std::string>{"<b>k</b>"}));
    EXPECT_TRUE(accepted<FindPreviewForm>(R"({"keyword":"k","replaced":"r","source":[]})").source.empty());
    const std::string four = "expected struct FindPreviewForm with 4 elements";
    expect_refusals<FindPreviewForm>({
        // The defaulted `opts` is passed over before the missing `replaced` is found.
        {R"(["k"])", 422, data + "invalid length 2, " + four + " at line 1 column 5"},
        {R"(["k",{},"r"])", 422, data + "invalid length 3, " + four + " at line 1 column 12"},
        {R"({"keyword":"k","replaced":"r","source":[{"path":"a"}]})", 422,
         data + "source[0]: missing field `summary` at line 1 column 52"},
    });
}

TEST(FindForms, Replace) {
    // The second hit runs from 5 to 2 to show that the reader does not compare the two ends. The
    // entry for "b.md" has a name and nothing else, which leaves its matched list unset rather
    // than empty.
    auto arrays = accepted<ReplaceForm>(R"(["/w","k",[],"x",[["a.md",[[0,3,true,false],[5,2,false,true]]],["b.md"]]])");
    EXPECT_EQ(arrays.replaced, "x");
    ASSERT_EQ(arrays.files.size(), 2u);
    // Both assertions guard the dereference and the index that follow.
    ASSERT_TRUE(arrays.files[0].matched);
    ASSERT_EQ(arrays.files[0].matched->size(), 2u);
    const auto& hit = (*arrays.files[0].matched)[1];
    EXPECT_EQ(hit.start, 5u);  // ranges are the replace route's to check
    EXPECT_EQ(hit.end, 2u);
    EXPECT_TRUE(hit.exclude);
    EXPECT_FALSE(arrays.files[1].matched);

    auto objects = accepted<ReplaceForm>(R"({"workDir":"/w","keyword":"k","replace":"y","files":[]})");
    EXPECT_EQ(objects.replaced, std::nullopt);  // `replace` is another key
    EXPECT_TRUE(objects.files.empty());

    const std::string five = "expected struct ReplaceForm with 5 elements";
    // The reported length is the position of the first required field that is missing, not the
    // number of elements sent. With two or three elements, opts and replaced fall back to their
    // defaults and files is missed at index 4, so both rows say length 4. The path [4][0][1][0][2]
    // reads as files, first file, its matches, first hit, third value. In the last row, the bad
    // start is refused as soon as it is read, before any missing key is looked for.
    expect_refusals<ReplaceForm>({
        {R"({"workDir":"/w","keyword":"k"})", 422, data + "missing field `files` at line 1 column 30"},
        {R"(["/w","k"])", 422, data + "invalid length 4, " + five + " at line 1 column 10"},
        {R"(["/w","k",null])", 422, data + "invalid length 4, " + five + " at line 1 column 15"},
        {R"(["/w","k",null,null,[["a.md",[[0,3,"yes",false]]]]])", 422,
         data + R"([4][0][1][0][2]: invalid type: string "yes", expected a boolean at line 1 column 40)"},
        {R"({"workDir":"/w","keyword":"k","files":[{"path":"a","matched":[{"start":0,"end":3,"replace":true}]}]})", 422,
         data + "files[0].matched[0]: missing field `exclude` at line 1 column 96"},
        {R"({"workDir":"/w","keyword":"k","files":[{"path":"a","matched":[{"start":-1}]}]})", 422,
         data + "files[0].matched[0].start: invalid value: integer `-1`, expected u64 at line 1 column 73"},
    });
}

TEST(FindForms, RenderMarkdown) {
    for (const char* body : {R"({"workDir":"/w","path":"n.md"})", R"(["/w","n.md"])"}) {
        auto f = accepted<RenderMarkdownForm>(body);
        EXPECT_EQ(f.content, std::nullopt) << body;
        EXPECT_FALSE(f.reveal_private_zones) << body;
    }
    auto f = accepted<RenderMarkdownForm>(R"(["/w","n.md","# unsaved",true])");
    EXPECT_EQ(f.content, "# unsaved");
    EXPECT_TRUE(f.reveal_private_zones);
    // The reveal flag defaults to false when left out but refuses null. Content takes null, which
    // is why the second row fails at index 3 and not at 2.
    expect_refusals<RenderMarkdownForm>({
        {R"({"workDir":"/w","path":"n.md","revealPrivateZones":null})", 422,
         data + "revealPrivateZones: invalid type: null, expected a boolean at line 1 column 55"},
        {R"(["/w","n.md",null,null])", 422, data + "[3]: invalid type: null, expected a boolean at line 1 column 22"},
    });
}

TEST(FindForms, LinkDestinations) {
    // The raw string needs its own delimiter because the link text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(accepted<ListLinkDestsForm>(R"j(["[a](b)"])j").content, "[a](b)");
    // One list may mix the two record shapes.
    auto rewrite =
        accepted<RewriteLinkDestsForm>(R"({"content":"c","replacements":[{"from":"a","to":"b"},["c","d"]]})");
    ASSERT_EQ(rewrite.replacements.size(), 2u);
    EXPECT_EQ(rewrite.replacements[1].to, "d");
    EXPECT_TRUE(accepted<RewriteLinkDestsForm>(R"(["c",[]])").replacements.empty());
    expect_refusals<ListLinkDestsForm>({
        {"{}", 422, data + "missing field `content` at line 1 column 2"},
    });
    // An empty replacements list is accepted above, but leaving the key out is refused.
    expect_refusals<RewriteLinkDestsForm>({
        {R"({"content":"c"})", 422, data + "missing field `replacements` at line 1 column 15"},
        {R"({"content":"c","replacements":[{"from":"a"}]})", 422,
         data + "replacements[0]: missing field `to` at line 1 column 43"},
    });
}

}  // namespace
