#include "vantle_publish/ignore.hpp"

#include <gtest/gtest.h>

namespace {

using vantle_publish::ignore::index_ignore;
using vantle_publish::ignore::notify_ignore;

struct Case {
    const char* path;
    bool index;
    bool notify;
};

// Paths as the walk and the watcher hand them over: relative to the root they work on.
constexpr Case kRootRelative[] = {
    {"notes/a.md", false, false},
    {"a.md", false, false},
    {".git/x.md", true, true},
    {"notes/.hidden.md", true, true},
    {"__vantle/extend/pages/p.md", true, false},
    {"__vantle/vantle.yaml", true, false},
    {"__vantle/theme/t.html", true, false},
    {"__vantle", true, false},
    {"__vantle/cache/index-snapshot.json", true, true},
    {"__VANTLE/CACHE/index-snapshot.json", true, true},
    {"__Vantle/Cache", true, true},
    {"__vantle/dist/i.html", true, true},
    {"cache/__vantle", true, false},
    {"__vantle/x/cache", true, false},
    {"dist/a.md", true, true},
    {"Dist/a.md", false, false},
    {"a/node_modules/b.md", true, true},
    {"a/Node_Modules/b.md", false, false},
    {"__drafts/a.md", true, false},
    {"_drafts/a.md", false, false},
    {"_/a.md", false, false},
    {"a/./b.md", false, false},
    {"a//b.md", false, false},
    {"notes/", false, false},
    {"./notes/a.md", true, true},
    {".", true, true},
    {"../a.md", true, true},
    {"", false, false},
};

TEST(Ignore, RootRelativePaths) {
    for (const auto& c : kRootRelative) {
        EXPECT_EQ(index_ignore(c.path), c.index) << c.path;
        EXPECT_EQ(notify_ignore(c.path), c.notify) << c.path;
    }
}

// Whole paths are examined component by component, the root's own folders included: this is
// why callers pass root-relative paths.
constexpr Case kWholePaths[] = {
    {"/w/notes/a.md", false, false},     {"/", false, false},
    {"/w/./a.md", false, false},         {"/w/../a.md", true, true},
    {"/home/u/.notes/a.md", true, true}, {"/srv/dist/site/a.md", true, true},
    {"/srv/__vantle/a.md", true, false},
};

TEST(Ignore, WholePathsCountEveryComponent) {
    for (const auto& c : kWholePaths) {
        EXPECT_EQ(index_ignore(c.path), c.index) << c.path;
        EXPECT_EQ(notify_ignore(c.path), c.notify) << c.path;
    }
}

TEST(Ignore, InvalidUtf8Components) {
    const std::string bad = "notes/\xff\xfe/a.md";
    EXPECT_FALSE(index_ignore(bad));
    EXPECT_FALSE(notify_ignore(bad));
    // Passed over by the index rule, examined as bytes by the watcher's.
    const std::string bad_dot = "notes/.\xff/a.md";
    EXPECT_FALSE(index_ignore(bad_dot));
    EXPECT_TRUE(notify_ignore(bad_dot));
    EXPECT_TRUE(index_ignore("\xff/dist/a.md"));
}

}  // namespace
