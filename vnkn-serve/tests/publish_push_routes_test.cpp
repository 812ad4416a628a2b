// The publish push routes over a real service: the push, its cancellation and the publish history,
// against bare remotes on disk and a loopback smart-HTTP remote.

#include <gtest/gtest.h>

#include <string>

#include "service_suite.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fsys = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempDir;
using test_support::TempWorkspace;

// The service with a home of its own: no git configuration of the machine's user, no prompts.
class PublishRoutes : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() {
        home = new TempDir("quillo-home");
        start({"HOME=" + home->str(), "XDG_CONFIG_HOME=" + (home->path() / ".config").string(), "GIT_CONFIG_NOSYSTEM=1",
               "GIT_TERMINAL_PROMPT=0"});
    }
    static void TearDownTestSuite() {
        ServiceSuite::TearDownTestSuite();
        delete home;
    }
    static Reply post(const std::string& route, const fsys::path& work_dir) {
        return api().post(route, Value::object({{"workDir", work_dir.string()}}));
    }

    static inline TempDir* home = nullptr;
    TempWorkspace ws;
};

TEST_F(PublishRoutes, HistoryOfAFolderWithoutOneIsEmpty) {
    TempDir plain("quillo-plain");  // no workspace at all: the history needs none

    Reply r = post("/publish/history", plain.path());

    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true,"data":[]})");
}

TEST_F(PublishRoutes, HistoryThatIsNoListOfRowsIsRefused) {
    ws.write("__vantle/cache/publish-history.json", "{}");

    Reply r = post("/publish/history", ws.path());

    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "publish_push");
    EXPECT_TRUE(r.message().starts_with("parse history: ")) << r.message();
}

TEST_F(PublishRoutes, CancelWithNothingRunningAnswersOk) {
    Reply r = post("/publish/push/cancel", ws.path());

    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true})");
}

}  // namespace
