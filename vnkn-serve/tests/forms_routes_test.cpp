// Routes refuse bodies that do not read as their forms, with the reader's own texts.
#include <gtest/gtest.h>

#include <string>

#include "routes.hpp"

#include "forms_support.hpp"
#include "httpd/app_state.hpp"
#include "support/quillo_process.hpp"
#include "workspace_fixture.hpp"

namespace {

using namespace forms_test;
using vnkn_serve::httpd::Route;

// A miss fails the test without stopping it and hands back an empty static Route, so the returned
// reference stays valid. A caller has to check the route before using its handler, as the
// form_table assertion in the row loop does.
const Route& route(std::string_view path) {
    for (const auto& r : vnkn_serve::httpd::route_table())
        if (r.path == path) return r;
    static const Route none{};
    ADD_FAILURE() << "no route " << path;
    return none;
}

// Runs a handler in-process with a fresh AppState and no server. The handler is looked up by path
// alone, so the method set here plays no part in choosing the route. `state` and `request` are
// locals, and the response is returned by value before they go away.
base::http::Response call(std::string_view path, std::string body) {
    vnkn_serve::httpd::AppState state;
    base::http::Request request;
    request.head.method = "POST";
    request.body = std::move(body);
    vnkn_serve::httpd::Call c{state, request, {}};
    return route(path).handler(c);
}

TEST(FormRoutes, RoutesReadTheirForms) {
    struct Row {
        std::string path;
        std::string form;
        std::string body;
        unsigned status;
        std::string text;
    };
    // Rows whose text starts with `syntax` expect 400, and rows starting with `data` expect 422.
    // Columns count from 1 and point at the last character read: `["/w"]` is six characters long,
    // so the short array is noticed at its `]` in column 6. A fault inside a field puts the
    // field's name before the message, as in `auth: `.
    const Row rows[] = {
        {"/preview/start", "PreviewStartForm", R"(["/w"])", 422,
         data + "invalid length 1, expected struct PreviewStartForm with 2 elements at line 1 column 6"},
        {"/publish/push/cancel", "PublishWorkDirForm", "[]", 422,
         data + "invalid length 0, expected struct PublishWorkDirForm with 1 element at line 1 column 2"},
        {"/workspace/open", "GitWorkDirForm", R"({"workdir":"/w"})", 422,
         data + "missing field `workDir` at line 1 column 16"},
        {"/workspace/posts", "WorkspacePostsForm", R"(["/w",null])", 422,
         data + "invalid length 4, expected struct WorkspacePostsForm with 9 elements at line 1 column 11"},
        {"/find", "FindForm", R"({"workDir":"/w","keyword":"k","domain":1})", 400,
         syntax + "domain: expected value at line 1 column 40"},
        {"/pdf/render", "PdfRenderForm", R"({"workDir":"/w","markdown":"","options":null})", 422,
         data + "options: invalid type: null, expected struct PdfRenderOptionsIn at line 1 column 44"},
        {"/git/sync", "GitSyncForm", R"({"workDir":"/w","auth":[]})", 422,
         data + "auth: invalid length 0, expected struct GitRemoteAuth with 5 elements at line 1 column 25"},
        {"/md/rewrite-link-dests", "RewriteLinkDestsForm", R"({"content":"c","replacements":[]} x)", 400,
         syntax + "trailing characters at line 1 column 35"},
    };
    for (const auto& row : rows) {
        // This has to be an assertion: it ends the test for a route that has no form before the
        // name is read through the pointer and before `call` runs the handler.
        ASSERT_NE(route(row.path).form_table, nullptr) << row.path;
        EXPECT_EQ(route(row.path).form_table->name(), row.form) << row.path;
        auto r = call(row.path, row.body);
        EXPECT_EQ(r.status, row.status) << row.path;
        EXPECT_EQ(r.body, row.text) << row.path;
        EXPECT_EQ(r.headers.get("content-type").value_or(""), "text/plain; charset=utf-8") << row.path;
    }
}

// The same refusals sent through a running service, to show that status, text and content type
// survive the trip over HTTP.
TEST(FormRoutes, RefusalsOverTheWire) {
    test_support::ServerProcess server({"NO_COLOR=1"});
    test_support::Api api(server.port());
    auto r = api.post_text("/workspace/completion/link", R"(["/w","k"])");
    EXPECT_EQ(r.status, 422u);
    EXPECT_EQ(r.body,
              data + "invalid length 2, expected struct CompletionLinkForm with 5 elements at line 1 column 10");
    EXPECT_EQ(r.headers.get("content-type").value_or(""), "text/plain; charset=utf-8");
    r = api.post_text("/publish/push", R"({"workDir":"/w","exportBeforePush":"no"})");
    EXPECT_EQ(r.status, 422u);
    EXPECT_EQ(r.body, data + R"(exportBeforePush: invalid type: string "no", expected a boolean at line 1 column 39)");
    // The array closes at column 23 and the comma behind it is column 24, so the body is refused
    // as bad JSON with 400.
    r = api.post_text("/find/replace", R"(["/w","k",null,null,[]],)");
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, syntax + "trailing characters at line 1 column 24");
}

}  // namespace
