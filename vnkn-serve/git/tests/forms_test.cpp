/*
 * Reads JSON request bodies into the git form types and checks defaults, optional members and the
 * wording of refusals. Bodies may be objects keyed by member name or arrays in member order.
 * Refusals are matched by fragment, so the tests pin the member path and the reason but not the
 * full text.
 */
#include <gtest/gtest.h>

#include "vnkn_serve/git/forms.hpp"

namespace {
namespace form = base::json::form;
using namespace vnkn_serve::git::forms;

template <class F>
std::string refusal(std::string_view body) {
    auto r = form::read<F>(body);
    // Returning "accepted" makes a body that should have been refused miss the expected fragment,
    // so its check fails.
    if (r) return "accepted";
    return form::failure_text(body, r.error());
}

TEST(GitForms, DefaultsAndOptionalMembers) {
    auto paths = form::read<GitPathsForm>(R"({"workDir":"/w"})");
    ASSERT_TRUE(paths);
    EXPECT_TRUE(paths->paths.empty());
    EXPECT_EQ(paths->all, std::nullopt);
    EXPECT_EQ(form::read<GitPathsForm>(R"({"workDir":"/w","all":null})")->all, std::nullopt);
    EXPECT_FALSE(form::read<GitIgnoreForm>(R"({"workDir":"/w","patterns":[]})")->untrack);
    // An empty auth object is present with unset members, while null further down means no auth at
    // all.
    auto sync = form::read<GitSyncForm>(R"({"workDir":"/w","auth":{}})");
    ASSERT_TRUE(sync);
    ASSERT_TRUE(sync->auth);
    EXPECT_EQ(sync->auth->mode, std::nullopt);
    EXPECT_FALSE(form::read<GitSyncForm>(R"({"workDir":"/w","auth":null})")->auth);
    // A short array is accepted when the missing members are optional; GitIgnorePreviewForm
    // refuses one because it needs both of its elements.
    auto short_array = form::read<GitSyncForm>(R"(["/w"])");
    ASSERT_TRUE(short_array);
    EXPECT_EQ(short_array->branch, std::nullopt);
    auto preview = form::read<GitIgnorePreviewForm>(R"(["/w",["a","b"]])");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->patterns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(form::read<GitInitForm>(R"({"workDir":"/w","engine":"Shell"})")->engine, "Shell");
}

TEST(GitForms, Refusals) {
    // Leaving paths out gives an empty list, but an explicit null is refused: having a default is
    // not the same as being optional.
    EXPECT_NE(refusal<GitPathsForm>(R"({"workDir":"/w","paths":null})").find("paths: invalid type: null"),
              std::string::npos);
    EXPECT_NE(refusal<GitIgnoreForm>(R"({"workDir":"/w","patterns":[],"untrack":null})").find("untrack: invalid type"),
              std::string::npos);
    EXPECT_NE(refusal<GitSyncForm>(R"({"workDir":"/w","auth":{"username":1}})").find("auth.username: invalid type"),
              std::string::npos);
    EXPECT_NE(refusal<GitTagForm>(R"({"workDir":"/w","oid":"","tag":"t","memo":null,"memo":"x"})")
                  .find("duplicate field `memo`"),
              std::string::npos);
    EXPECT_NE(refusal<GitCloneForm>("{}").find("missing field `url`"), std::string::npos);
    EXPECT_NE(refusal<GitHistoryForm>(R"({"workDir":"/w","offset":12})").find("offset: invalid type"),
              std::string::npos);
    EXPECT_NE(refusal<GitWorkDirForm>(R"({"workdir":"/w"})").find("missing field `workDir`"), std::string::npos);
    EXPECT_NE(refusal<GitIgnorePreviewForm>(R"(["/w"])")
                  .find("invalid length 1, expected struct GitIgnorePreviewForm with 2 elements"),
              std::string::npos);
    // An array that is too long is refused as trailing characters, not as a wrong length, and
    // read_body reports it with status 400.
    auto third = form::read_body<GitIgnorePreviewForm>(R"(["/w",[],"x"])");
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().status, 400u);
    EXPECT_NE(third.error().body.find("trailing characters"), std::string::npos) << third.error().body;
    EXPECT_NE(refusal<GitSyncForm>(R"(["/w",null,null,["a","b","c","d"]])").find("invalid length 4"),
              std::string::npos);
}

}  // namespace
