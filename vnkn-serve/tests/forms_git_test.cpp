/*
 * Checks the git forms from three sides: which trailing array positions may be left out, how many
 * elements each form demands, and how credentials print. The first test sends arrays that stop
 * after the last required field, and the length test sends arrays one element shorter than that.
 * Together they pin where the required fields end. Adding, reordering or defaulting a field means
 * updating both.
 */
#include <fmt/format.h>

#include "vnkn_serve/git/forms.hpp"

#include "forms_support.hpp"

namespace {

using namespace forms_test;
using namespace vnkn_serve::git::forms;

TEST(GitForms, ShortArraysTakeWhatAbsentKeysGive) {
    auto paths = accepted<GitPathsForm>(R"(["/w"])");
    EXPECT_TRUE(paths.paths.empty());
    EXPECT_EQ(paths.all, std::nullopt);
    EXPECT_FALSE(accepted<GitIgnoreForm>(R"(["/w",["*.log"]])").untrack);
    EXPECT_EQ(accepted<GitInitForm>(R"(["/w"])").engine, std::nullopt);
    EXPECT_FALSE(accepted<GitCloneForm>(R"(["https://h/r.git","/t"])").auth);
    EXPECT_EQ(accepted<GitDiffForm>(R"(["/w"])").path, std::nullopt);
    EXPECT_EQ(accepted<GitHistoryForm>(R"(["/w"])").offset, std::nullopt);
    EXPECT_EQ(accepted<GitRevisionSeekForm>(R"(["/w","abc"])").prev, std::nullopt);
    // Unset is kept apart from an explicit false, so a caller can tell that the flag was not sent.
    EXPECT_EQ(accepted<GitRevisionExportFileForm>(R"(["/w","abc","a.md","/d"])").overwrite, std::nullopt);
    EXPECT_EQ(accepted<GitRevisionRestoreFileForm>(R"(["/w","abc","a.md"])").force, std::nullopt);
    EXPECT_EQ(accepted<GitTagForm>(R"(["/w","","v1"])").memo, std::nullopt);
    auto sync = accepted<GitSyncForm>(R"(["/w"])");
    EXPECT_EQ(sync.remote_url, std::nullopt);
    EXPECT_EQ(sync.branch, std::nullopt);
    EXPECT_FALSE(sync.auth);
    EXPECT_EQ(sync.proxy_url, std::nullopt);
    // The credential array runs mode, username, password, key, passphrase. It has no defaulted
    // positions, so unused ones are filled with null.
    auto auth = accepted<GitSyncForm>(R"({"workDir":"/w","auth":[null,"u",null,"KEY",null]})").auth;
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->username, "u");
    EXPECT_EQ(auth->ssh_key, "KEY");
}

// The refusal of an array holding the first `demanded - 1` elements (all texts in these forms).
template <class F>
void stops_short(const std::string& name, std::size_t fields, std::size_t demanded) {
    std::string body = "[";
    // Three demanded elements give a body with two texts, ["x","x"]. Writing the bound as i + 1
    // avoids subtracting from an unsigned count.
    for (std::size_t i = 0; i + 1 < demanded; ++i) body += i ? ",\"x\"" : "\"x\"";
    body += "]";
    auto got = base::json::form::read<F>(body);
    // The assertion leaves this helper alone, so the remaining forms are still checked. The error
    // may be looked at once the read is known to have failed.
    ASSERT_FALSE(got) << name;
    // The bare fault message has no status prefix, path or column. For GitCloneForm with 4 fields
    // and 2 demanded it is "invalid length 1, expected struct GitCloneForm with 4 elements".
    EXPECT_EQ(got.error().fault.message, "invalid length " + std::to_string(demanded - 1) + ", expected struct " +
                                             name + " with " + std::to_string(fields) +
                                             (fields == 1 ? " element" : " elements"));
}

TEST(GitForms, ArrayLengths) {
    // The first number is the total field count and the second is the position of the last
    // required field. They are equal when no trailing field has a default.
    stops_short<GitWorkDirForm>("GitWorkDirForm", 1, 1);
    stops_short<GitPathsForm>("GitPathsForm", 3, 1);
    stops_short<GitIgnorePreviewForm>("GitIgnorePreviewForm", 2, 2);
    stops_short<GitIgnoreForm>("GitIgnoreForm", 3, 2);
    stops_short<GitCommitForm>("GitCommitForm", 2, 2);
    stops_short<GitInitForm>("GitInitForm", 2, 1);
    stops_short<GitCloneForm>("GitCloneForm", 4, 2);
    stops_short<GitCloneCancelForm>("GitCloneCancelForm", 1, 1);
    stops_short<GitDiffForm>("GitDiffForm", 2, 1);
    stops_short<GitHistoryForm>("GitHistoryForm", 2, 1);
    stops_short<GitRevisionDiffForm>("GitRevisionDiffForm", 2, 2);
    stops_short<GitRevisionSeekForm>("GitRevisionSeekForm", 3, 2);
    stops_short<GitRevisionExportForm>("GitRevisionExportForm", 3, 3);
    stops_short<GitRevisionExportFileForm>("GitRevisionExportFileForm", 5, 4);
    stops_short<GitRevisionRestoreForm>("GitRevisionRestoreForm", 2, 2);
    stops_short<GitRevisionRestoreFileForm>("GitRevisionRestoreFileForm", 4, 3);
    stops_short<GitSyncForm>("GitSyncForm", 5, 1);
    stops_short<GitTagForm>("GitTagForm", 4, 3);
    stops_short<GitConflictReadForm>("GitConflictReadForm", 2, 2);
    stops_short<GitConflictResolveForm>("GitConflictResolveForm", 3, 3);
    stops_short<GitRemoteAuth>("GitRemoteAuth", 5, 5);
}

TEST(GitForms, RedactedCredentials) {
    GitRemoteAuth auth{"password", "me \"x\"", "hunter2", "-----BEGIN KEY-----", "pass phrase"};
    // The two literals join into one line. Mode and username print with quotes escaped, while the
    // other three show that a value is set without showing it.
    const std::string want =
        R"(GitRemoteAuth { mode: Some("password"), username: Some("me \"x\""), password: Some(<redacted>), )"
        R"(ssh_key: Some(<redacted>), ssh_key_passphrase: Some(<redacted>) })";
    EXPECT_EQ(debug_text(auth), want);
    EXPECT_EQ(fmt::format("{}", auth), want);
    // Unset fields print None even where a set value would be redacted, so output still tells the
    // two apart.
    EXPECT_EQ(debug_text(GitRemoteAuth{}),
              "GitRemoteAuth { mode: None, username: None, password: None, ssh_key: None, ssh_key_passphrase: None }");
}

}  // namespace
