/*
 * Feeds JSON bodies to the workspace forms and compares the fields or the refusal text that comes
 * back. Accepted bodies go through `accepted`, and refused ones through `expect_refusals`, which
 * compares status and message exactly. Objects match fields by key and arrays by position, so the
 * two shapes differ in what may be left out. A nullable field may be missing from an object, but
 * an array must spell it out as null. No service or workspace folder is needed, since nothing past
 * the reading of the form is run.
 */
#include "workspace/forms.hpp"

#include "forms_support.hpp"

namespace {

using namespace forms_test;
using vnkn_serve::httpd::WorkspaceLintFixForm;
using vnkn_serve::httpd::WorkspaceLintForm;
using vnkn_serve::httpd::WorkspaceMetaForm;
using vnkn_serve::workspace::backlinks::BacklinksForm;
using vnkn_serve::workspace::completion::CompletionAttrsForm;
using vnkn_serve::workspace::completion::CompletionLinkForm;
using vnkn_serve::workspace::completion::CompletionLinkKind;
using vnkn_serve::workspace::link_resolve::ResolveLinkForm;
using vnkn_serve::workspace::posts::WorkspacePostsForm;

// Only `workDir` is demanded in the object shape. Flags left out read as false, and nullable
// fields left out read as nullopt.
TEST(WorkspaceForms, PostsObjectForm) {
    auto bare = accepted<WorkspacePostsForm>(R"({"workDir":"/w"})");
    EXPECT_FALSE(bare.recursive);
    EXPECT_FALSE(bare.include_draft);
    EXPECT_EQ(bare.dir, std::nullopt);
    EXPECT_EQ(bare.tags, std::nullopt);
    EXPECT_EQ(bare.limit, std::nullopt);

    // The two raw strings join into one body. The limit is 2^64 - 1, the largest u64, so a reader
    // going through a signed integer or a double would lose it.
    auto full = accepted<WorkspacePostsForm>(
        R"({"workDir":"/w","dir":"/cook/","recursive":true,"includeDraft":true,"tags":["a","b"],)"
        R"("offset":0,"limit":18446744073709551615,"orderBy":" Updated_At ","orderDirection":"desc"})");
    EXPECT_EQ(full.dir, "/cook/");
    EXPECT_TRUE(full.recursive);
    EXPECT_TRUE(full.include_draft);
    EXPECT_EQ(full.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(full.offset, 0u);
    EXPECT_EQ(full.limit, 18446744073709551615ull);
    EXPECT_EQ(full.order_by, " Updated_At ");  // passed on verbatim
    EXPECT_EQ(full.order_direction, "desc");
    // Zero is a value of its own and must not be mistaken for a limit that was left out.
    EXPECT_EQ(accepted<WorkspacePostsForm>(R"({"workDir":"/w","limit":0})").limit, 0u);
}

// The positions are workDir, dir, recursive, includeDraft, tags, offset, limit, orderBy and
// orderDirection, which is why the 5 in the seventh place is the limit.
TEST(WorkspaceForms, PostsArrayFormDemandsTheNullableTail) {
    auto all = accepted<WorkspacePostsForm>(R"(["/w",null,true,false,null,null,5,null,null])");
    EXPECT_TRUE(all.recursive);
    EXPECT_EQ(all.limit, 5u);
    const std::string nine = "expected struct WorkspacePostsForm with 9 elements";
    // The length reported is the index of the first demanded element that is missing, not the
    // number sent. With `["/w",null]` the elements at 2 and 3 have defaults, so the reader stops
    // at index 4. With eight elements it stops at index 8. The object rows show that a flag may be
    // left out but may not be null.
    expect_refusals<WorkspacePostsForm>({
        {R"(["/w"])", 422, data + "invalid length 1, " + nine + " at line 1 column 6"},
        // The defaulted flags are passed over: the first demanded element missing is `tags`.
        {R"(["/w",null])", 422, data + "invalid length 4, " + nine + " at line 1 column 11"},
        {R"(["/w",null,true])", 422, data + "invalid length 4, " + nine + " at line 1 column 16"},
        {R"(["/w",null,true,true,null,null,null,null])", 422,
         data + "invalid length 8, " + nine + " at line 1 column 41"},
        {R"({"workDir":"/w","limit":-1})", 422,
         data + "limit: invalid value: integer `-1`, expected u64 at line 1 column 26"},
        {R"({"workDir":"/w","limit":10.5})", 422,
         data + "limit: invalid type: floating point `10.5`, expected u64 at line 1 column 28"},
        {R"({"workDir":"/w","recursive":null})", 422,
         data + "recursive: invalid type: null, expected a boolean at line 1 column 32"},
        {R"({"workDir":"/w","tags":"a"})", 422,
         data + R"(tags: invalid type: string "a", expected a sequence at line 1 column 26)"},
    });
}

// For the nullable `path`, an object without the key, an object with null and an array with null
// all read as nullopt. A repeated key is refused at the end of its second name, column 34, before
// the second value is read.
TEST(WorkspaceForms, Lint) {
    EXPECT_EQ(accepted<WorkspaceLintForm>(R"({"workDir":"/w"})").path, std::nullopt);
    EXPECT_EQ(accepted<WorkspaceLintForm>(R"({"workDir":"/w","path":null})").path, std::nullopt);
    EXPECT_EQ(accepted<WorkspaceLintForm>(R"(["/w",null])").path, std::nullopt);
    EXPECT_EQ(accepted<WorkspaceLintForm>(R"(["/w","a.md"])").path, "a.md");
    expect_refusals<WorkspaceLintForm>({
        {R"(["/w"])", 422,
         data + "invalid length 1, expected struct WorkspaceLintForm with 2 elements at line 1 column 6"},
        {R"({"workDir":"/w","path":null,"path":"a"})", 422, data + "duplicate field `path` at line 1 column 34"},
    });

    // Three of the six elements are enough here, because the remaining ones have defaults: empty
    // lists and a false flag.
    auto fix = accepted<WorkspaceLintFixForm>(R"(["/w","issues",["i1"]])");
    EXPECT_EQ(fix.scope, "issues");
    EXPECT_EQ(fix.issue_ids, (std::vector<std::string>{"i1"}));
    EXPECT_TRUE(fix.paths.empty());
    EXPECT_FALSE(fix.dry_run);
    EXPECT_TRUE(fix.skip_paths.empty());
    // The keys come in another order than the array positions, and the scope keeps its upper case.
    // The reader takes any string as scope, so its spelling is not checked at this stage.
    auto named = accepted<WorkspaceLintFixForm>(
        R"({"workDir":"/w","scope":"ALL_FIXABLE","dryRun":true,"skipPaths":["s.md"],"paths":["p.md"]})");
    EXPECT_EQ(named.scope, "ALL_FIXABLE");
    EXPECT_TRUE(named.dry_run);
    EXPECT_EQ(named.paths, (std::vector<std::string>{"p.md"}));
    EXPECT_EQ(named.skip_paths, (std::vector<std::string>{"s.md"}));
    // `scope` has no default and is demanded in both shapes. The later rows fail on null for a
    // defaulted field, which shows that a default covers absence and not null.
    expect_refusals<WorkspaceLintFixForm>({
        {R"({"workDir":"/w"})", 422, data + "missing field `scope` at line 1 column 16"},
        {R"(["/w"])", 422,
         data + "invalid length 1, expected struct WorkspaceLintFixForm with 6 elements at line 1 column 6"},
        {R"({"workDir":"/w","scope":"all_fixable","dryRun":null})", 422,
         data + "dryRun: invalid type: null, expected a boolean at line 1 column 51"},
        {R"({"workDir":"/w","scope":"paths","issueIds":null})", 422,
         data + "issueIds: invalid type: null, expected a sequence at line 1 column 47"},
    });

    // Here `path` is a plain string, so unlike in the lint form an object without it is refused.
    EXPECT_EQ(accepted<WorkspaceMetaForm>(R"(["/w","n.md"])").path, "n.md");
    expect_refusals<WorkspaceMetaForm>({
        {R"({"workDir":"/w"})", 422, data + "missing field `path` at line 1 column 16"},
    });
}

// A kind may be written as a bare string or as an object with one key whose value is null, and
// both give the same enum value. Null or a missing key gives nullopt.
TEST(WorkspaceForms, CompletionLinkKind) {
    struct KindCase {
        std::string kind_json;
        std::optional<CompletionLinkKind> want;
    };
    for (const auto& c : std::initializer_list<KindCase>{
             {R"("wiki")", CompletionLinkKind::Wiki},
             {R"("md-link")", CompletionLinkKind::MdLink},
             {R"("md-image")", CompletionLinkKind::MdImage},
             {R"({"md-image":null})", CompletionLinkKind::MdImage},
             {"null", std::nullopt},
         }) {
        // The fragment is pasted in as raw JSON, so each case has to be valid JSON by itself.
        auto f = accepted<CompletionLinkForm>(R"({"workDir":"/w","keyword":"k","kind":)" + c.kind_json + "}");
        EXPECT_EQ(f.kind, c.want) << c.kind_json;
    }
    EXPECT_EQ(accepted<CompletionLinkForm>(R"({"workDir":"/w","keyword":"k"})").kind, std::nullopt);

    // The head is 37 characters long, so the first character of a kind sits in column 38.
    // `"Md-Link"` takes nine characters and ends in column 46.
    const std::string head = R"({"workDir":"/w","keyword":"k","kind":)";
    // Variant names are matched with their case. A number, a boolean or an array as kind gives 400
    // although it is valid JSON, while an unknown name gives 422. For the object with two keys the
    // column is 49, the end of the first null, not the comma in column 50.
    expect_refusals<CompletionLinkForm>({
        {head + R"("Md-Link"})", 422,
         data + "kind: unknown variant `Md-Link`, expected one of `wiki`, `md-link`, `md-image` at line 1 column 46"},
        {head + R"({"Wiki":null}})", 422,
         data + "kind: unknown variant `Wiki`, expected one of `wiki`, `md-link`, `md-image` at line 1 column 44"},
        {head + R"({"wiki":1}})", 422, data + "kind: invalid type: integer `1`, expected unit at line 1 column 46"},
        {head + R"({"wiki":null,"md-link":null}})", 400, syntax + "kind: expected value at line 1 column 49"},
        {head + "3}", 400, syntax + "kind: expected value at line 1 column 38"},
        {head + "true}", 400, syntax + "kind: expected value at line 1 column 38"},
        {head + R"(["wiki"]})", 400, syntax + "kind: expected value at line 1 column 38"},
    });
}

TEST(WorkspaceForms, CompletionArrays) {
    auto nulls = accepted<CompletionLinkForm>(R"(["/w","k",null,null])");
    EXPECT_EQ(nulls.from_file, std::nullopt);
    EXPECT_EQ(nulls.pos, std::nullopt);
    EXPECT_EQ(nulls.kind, std::nullopt);
    // The positions are workDir, keyword, fromFile, pos and kind.
    auto full = accepted<CompletionLinkForm>(R"(["/w","k","a.md",12,"wiki"])");
    EXPECT_EQ(full.from_file, "a.md");
    EXPECT_EQ(full.pos, 12u);
    EXPECT_EQ(full.kind, CompletionLinkKind::Wiki);
    // A fault in an array element is named by its index from zero, so the kind in the fifth place
    // is reported as `[4]`.
    expect_refusals<CompletionLinkForm>({
        {R"(["/w","k"])", 422,
         data + "invalid length 2, expected struct CompletionLinkForm with 5 elements at line 1 column 10"},
        {R"(["/w","k",null,null,"x"])", 422,
         data + "[4]: unknown variant `x`, expected one of `wiki`, `md-link`, `md-image` at line 1 column 23"},
    });

    EXPECT_EQ(accepted<CompletionAttrsForm>(R"(["/w","k",null])").from_file, std::nullopt);
    expect_refusals<CompletionAttrsForm>({
        {R"(["/w","k"])", 422,
         data + "invalid length 2, expected struct CompletionAttrsForm with 3 elements at line 1 column 10"},
    });
}

// `raw` is kept as written, with its `#`. `fragment` is nullable: an object may omit it, but the
// two-element array is refused.
TEST(WorkspaceForms, LinksAndBacklinks) {
    auto resolve = accepted<ResolveLinkForm>(R"({"workDir":"/w","fromFile":"a.md","raw":"#top"})");
    EXPECT_EQ(resolve.raw, "#top");
    expect_refusals<ResolveLinkForm>({
        {R"({"workDir":"/w","raw":"https://x.org"})", 422, data + "missing field `fromFile` at line 1 column 38"},
    });

    auto back = accepted<BacklinksForm>(R"({"workDir":"/w","targetFile":"t.md"})");
    EXPECT_EQ(back.fragment, std::nullopt);
    EXPECT_EQ(accepted<BacklinksForm>(R"(["/w","t.md","h"])").fragment, "h");
    expect_refusals<BacklinksForm>({
        {R"(["/w","t.md"])", 422,
         data + "invalid length 2, expected struct BacklinksForm with 3 elements at line 1 column 13"},
    });
}

}  // namespace
