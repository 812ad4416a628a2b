// Route rows made from their handlers: the form read and the answers documented are those the
// handler's signature names, and an answer holds only its two types.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "envelopes/bare_records.hpp"
#include "git/envelopes.hpp"
#include "httpd/answer.hpp"
#include "httpd/app_state.hpp"
#include "httpd/route_rows.hpp"
#include "vnkn_serve/git/forms.hpp"

namespace {

using namespace vnkn_serve::httpd;
using vnkn_serve::fs::FsError;
using vnkn_serve::git::GitTagOut;
using vnkn_serve::git::forms::GitTagForm;
using vnkn_serve::workspace::WorkspaceError;

using TagAnswer = Answer<OkGitTag, ErrFs>;

// An answer takes its success data, its error, or the result of an operation giving either.
static_assert(std::is_constructible_v<TagAnswer, GitTagOut>);
static_assert(std::is_constructible_v<TagAnswer, FsError>);
// The second argument is the HTTP status that replaces the default 400.
static_assert(std::is_constructible_v<TagAnswer, FsError, unsigned>);
static_assert(std::is_constructible_v<TagAnswer, std::expected<GitTagOut, FsError>>);
// OkEmpty holds no data, so its operation result is an expected of void.
static_assert(std::is_constructible_v<Answer<OkEmpty, ErrFs>, std::expected<void, FsError>>);
// Nothing else: another success record, another error record, a ready response.
static_assert(!std::is_constructible_v<TagAnswer, vnkn_serve::git::GitConflictReadOut>);
static_assert(!std::is_constructible_v<TagAnswer, WorkspaceError>);
// A handler that has a finished response must wrap it in WrittenSuccess, so that it is stated to
// be a success envelope.
static_assert(!std::is_constructible_v<TagAnswer, base::http::Response>);
static_assert(!std::is_constructible_v<TagAnswer, OkEmpty>);
// Data handed to an answer that has no place for it must fail to compile, not be dropped.
static_assert(!std::is_constructible_v<Answer<OkEmpty, ErrFs>, std::expected<GitTagOut, FsError>>);

// Gives both outcomes on demand: an empty tag returns the error, another tag is echoed with its
// oid.
TagAnswer tag_handler(const Call&, GitTagForm f) {
    if (f.tag.empty()) return FsError{"tag_invalid", "empty tag"};
    return GitTagOut{f.tag, f.oid};
}

OutputLogSnapshotOut snapshot_handler(const Call&) { return {{"a", "b"}}; }

// Calls the row's handler directly. The request path stays unset and `exec` is not consulted, so
// neither route matching nor thread choice is tested here.
base::http::Response call(const Route& route, std::string body) {
    AppState state;
    base::http::Request request;
    request.head.method = route.method == Method::Get ? "GET" : "POST";
    request.body = std::move(body);
    return route.handler(Call{state, request, {}});
}

TEST(RouteRows, FormAndAnswersComeFromTheHandler) {
    const Route row = post<&tag_handler>("/t", "tag_handler");
    EXPECT_EQ(row.method, Method::Post);
    EXPECT_EQ(row.input, Input::JsonBody);
    EXPECT_EQ(row.exec, Exec::Blocking);
    // The table comes from the handler's second parameter; the snapshot handler below takes only
    // the Call and so has none.
    ASSERT_NE(row.form_table, nullptr);
    EXPECT_EQ(row.form_table->name(), "GitTagForm");
    // The success is documented first, then the error with its default status.
    ASSERT_EQ(row.responses.size(), 2u);
    EXPECT_EQ(row.responses[0].status, 200u);
    EXPECT_EQ(row.responses[0].schema->name(), "OkGitTag");
    EXPECT_EQ(row.responses[1].status, 400u);
    EXPECT_EQ(row.responses[1].schema->name(), "ErrFs");

    const Route bare_row = on_io(get<&snapshot_handler>("/s", "snapshot_handler"));
    EXPECT_EQ(bare_row.exec, Exec::Io);
    EXPECT_EQ(bare_row.form_table, nullptr);
    // A bare record has no error envelope, which leaves one documented response.
    ASSERT_EQ(bare_row.responses.size(), 1u);
    EXPECT_EQ(bare_row.responses[0].schema->name(), "OutputLogSnapshotOut");
}

TEST(RouteRows, TheRowReadsTheFormAndWritesTheEnvelopes) {
    const Route row = post<&tag_handler>("/t", "tag_handler");
    struct Case {
        std::string body;
        unsigned status;
        std::string text;
        std::string content_type;
    };
    // The last body lacks both `oid` and `tag`, yet the message names only `oid`. Column 16 is the
    // closing brace of that 16-character body. This failure is plain text with 422, not an error
    // envelope, because the form could not be read and the handler never ran.
    const Case cases[] = {
        {R"({"workDir":"/w","oid":"abc","tag":"v1"})", 200, R"({"ok":true,"data":{"tag":"v1","oid":"abc"}})",
         "application/json"},
        {R"({"workDir":"/w","oid":"abc","tag":""})", 400,
         R"({"ok":false,"error":{"code":"tag_invalid","message":"empty tag"}})", "application/json"},
        {R"({"workDir":"/w"})", 422,
         "Failed to deserialize the JSON body into the target type: missing field `oid` at line 1 column 16",
         "text/plain; charset=utf-8"},
    };
    for (const Case& c : cases) {
        const auto r = call(row, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.text) << c.body;
        EXPECT_EQ(r.headers.get("content-type").value_or(""), c.content_type) << c.body;
    }
    // The record goes out bare, with no `ok` or `data` around it.
    EXPECT_EQ(call(on_io(get<&snapshot_handler>("/s", "s")), "").body, R"({"lines":["a","b"]})");
}

// Covers the status kept inside an Answer, without a route around it.
TEST(RouteRows, AnErrorKeepsTheStatusItWasGiven) {
    const auto r = TagAnswer(FsError{"not_found", "gone"}, 404);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status(), 404u);
    // The stored status is still the default 400 here; status() ignores it and reports 200 because
    // the answer holds a success.
    EXPECT_EQ(TagAnswer(std::expected<GitTagOut, FsError>(GitTagOut{"t", "o"})).status(), 200u);
}

}  // namespace
