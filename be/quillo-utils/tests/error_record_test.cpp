// One error record for the service's answers: its causes stay beside what is sent.
#include <gtest/gtest.h>

#include <string>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "quillo_utils/error_record.hpp"
#include "quillo_utils/fs_error.hpp"

namespace {

using vnkn_serve::ErrorRecord;
using vnkn_serve::fs::FsError;

// Writes the record through the JSON form writer into a string, so tests compare the exact text
// that is sent. The auto parameter lets records with different names share it.
std::string written(const auto& record) {
    std::string out;
    base::json::Writer w(out);
    base::json::form::write(w, record);
    return out;
}

TEST(ErrorRecord, CausesAreKeptButNotWritten) {
    // Each context() call wraps what came before, so the last one, "cannot read", becomes the
    // message and the chain reads from the outside in.
    const base::Error error = base::Error("bad yaml").context("front matter").context("cannot read");
    const FsError record = FsError::caused_by("frontmatter", error);
    EXPECT_EQ(record.message, "cannot read");
    EXPECT_EQ(record.display_chain(), "cannot read: front matter: bad yaml");
    EXPECT_EQ(written(record), R"({"code":"frontmatter","message":"cannot read"})");
    // Equal by what is sent.
    EXPECT_EQ(record, (FsError{"frontmatter", "cannot read"}));
}

TEST(ErrorRecord, OneShapeUnderEachName) {
    const FsError fs_error{"busy", "try later", {"lock held"}};
    const auto other = fs_error.as<"WorkspaceError">();
    EXPECT_EQ(written(other), written(fs_error));
    // The JSON leaves the causes out, so equal output would not show whether as() lost them; they
    // are compared directly.
    EXPECT_EQ(other.causes, fs_error.causes);
    // The name comes from the type, not from the values in a record.
    EXPECT_EQ(base::json::form::component<FsError>().name(), "FsError");
    EXPECT_EQ(base::json::form::component<ErrorRecord<"WorkspaceError">>().name(), "WorkspaceError");
}

}  // namespace
