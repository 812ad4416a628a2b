#include <gtest/gtest.h>

#include "vnkn_serve/git/records_json.hpp"

namespace {
using namespace vnkn_serve::git;

template <class T>
std::string json(const T& r) {
    std::string out;
    base::json::Writer w(out);
    write_json(w, r);
    return out;
}

TEST(GitRecordsJson, KeysInOrderAndOptionalMembersLeftOut) {
    GitStatusDetailOut detail{
        true, std::nullopt, {{"b.md", std::string("a.md"), "renamed", false}}, {}, {{"d", {}, "untracked", true}}};
    EXPECT_EQ(json(detail),
              R"({"isRepo":true,"staged":[{"path":"b.md","oldPath":"a.md","status":"renamed","isDir":false}],)"
              R"("unstaged":[],"untracked":[{"path":"d","status":"untracked","isDir":true}]})");
    detail.branch = "main";
    EXPECT_EQ(json(detail).substr(0, 30), R"({"isRepo":true,"branch":"main")");
    EXPECT_EQ(json(GitStatusOut{false, "A a\n?? \"q\""}), R"({"isRepo":false,"porcelain":"A a\n?? \"q\""})");
    EXPECT_EQ(
        json(GitHistoryOut{{{"abc", -5, std::nullopt, std::nullopt}, {"def", 7, "m", std::vector<std::string>{"v1"}}}}),
        R"({"items":[{"oid":"abc","time":-5},{"oid":"def","time":7,"message":"m","tags":["v1"]}]})");
    EXPECT_EQ(json(GitRevisionSeekOut{}), "{}");
    EXPECT_EQ(json(GitRevisionSeekOut{"x"}), R"({"oid":"x"})");
    EXPECT_EQ(json(GitRevisionDiffOut{"p", 3}), R"({"diffContents":"p","time":3})");
    EXPECT_EQ(json(GitRevisionExportOut{"/d", 2}), R"({"destDir":"/d","fileCount":2})");
    EXPECT_EQ(json(GitRevisionExportFileOut{"/d/a"}), R"({"destPath":"/d/a"})");
    EXPECT_EQ(json(GitTagOut{" t", "id"}), R"({"tag":" t","oid":"id"})");
    EXPECT_EQ(json(GitConflictReadOut{"o", ""}), R"({"ours":"o","theirs":""})");
    EXPECT_EQ(json(GitIgnorePreviewOut{{"a", "b/c"}}), R"({"tracked":["a","b/c"]})");
    EXPECT_EQ(json(GitDiffOut{"x\n"}), R"({"patch":"x\n"})");
}

}  // namespace
