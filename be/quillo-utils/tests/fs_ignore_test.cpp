/*
 * Checks with small tables of relative paths which ones are skipped and which ones count as noise.
 * The two rules differ: .git/config is skipped for being beneath a hidden folder but is no noise,
 * while staging names are both. The second argument decides whether the theme folder is included.
 */
#include "quillo_utils/fs_ignore.hpp"

#include <gtest/gtest.h>

using vnkn_serve::fs_ignore::is_vantle_noise_path;
using vnkn_serve::fs_ignore::should_skip_rel_path;

TEST(FsIgnore, SkipRules) {
    struct Case {
        const char* path;
        bool skip_theme_off;
        bool skip_theme_on;
    };
    // A hidden name at the end of a path stays, but what lies beneath one goes: .git against
    // .git/config. Names match as whole segments, so __vantle/dist is skipped and
    // __vantle/distribution is not. The theme flag covers theme/x.css at the top, but not
    // a/theme/x.css.
    const Case cases[] = {
        {"", false, false},
        {".git/config", true, true},
        {".git", false, false},
        {".gitignore", false, false},
        {"a/.hidden", false, false},
        {"a/.hidden/x", true, true},
        {"a/node_modules", true, true},
        {"a/node_modules/b", true, true},
        {"node_modules", true, true},
        {"x/.DS_Store", true, true},
        {"theme/x.css", false, true},
        {"theme", false, false},
        {"a/theme/x.css", false, false},
        {"__vantle/dist", true, true},
        {"__vantle/dist/index.html", true, true},
        {"__vantle/distribution", false, false},
        {"__vantle/cache/x", true, true},
        {"__vantle/theme/x", false, true},
        {"__vantle/theme", false, true},
        {"__vantle/themes/x", false, false},
        {"__Vantle/dist", false, false},
        {" /__vantle\\dist/ ", true, true},
        {"notes/a.md", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(should_skip_rel_path(c.path, false), c.skip_theme_off) << c.path;
        EXPECT_EQ(should_skip_rel_path(c.path, true), c.skip_theme_on) << c.path;
    }
}

TEST(FsIgnore, NoisePaths) {
    EXPECT_FALSE(is_vantle_noise_path("theme", false));
    EXPECT_FALSE(is_vantle_noise_path("theme", true));
    EXPECT_TRUE(is_vantle_noise_path("theme/a", true));
    EXPECT_FALSE(is_vantle_noise_path("theme/a", false));
    EXPECT_TRUE(is_vantle_noise_path("/__vantle/cache/", false));
    EXPECT_FALSE(is_vantle_noise_path("__vantle/cachex", false));
    EXPECT_FALSE(is_vantle_noise_path(".git/config", true));  // hidden, but no noise
    EXPECT_FALSE(is_vantle_noise_path("", true));
    // Unlike .git, a staging name is skipped even as the last segment and at any depth. The prefix
    // has to start the segment, so x.quillo-tmp is left alone.
    for (const char* staged : {".quillo-tmp", ".quillo-tmp/x", "notes/.quillo-tmp-abc", "a/.quillo-tmp-d/e"}) {
        EXPECT_TRUE(is_vantle_noise_path(staged, false)) << staged;
        EXPECT_TRUE(should_skip_rel_path(staged, false)) << staged;
    }
    EXPECT_FALSE(is_vantle_noise_path("notes/x.quillo-tmp", false));
}
