// The built-in theme paper: installed when no asset CDN base is set, the registry's copy when one
// serves it, the built-in one again when the registry fails, and a bad built-in package refused
// with the themes folder left alone.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.hpp"
#include "theme/builtin.hpp"
#include "vantle_publish/theme/install.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"

namespace {

namespace fs = std::filesystem;
using vantle_publish::theme::builtin::BuiltinTheme;
using vantle_publish_core::AssetCdnSettings;
using vantle_publish_core::theme::installer::ThemeInstallSettings;

// A site with an empty themes folder next to a test CDN that starts with nothing published.
// Installs run with or without that CDN's address, and the tests then look at what the themes
// folder holds.
class BuiltinPaper : public ::testing::Test {
protected:
    BuiltinPaper() { dir.mkdir("site/__vantle/theme"); }

    ThemeInstallSettings settings(bool with_cdn) const {
        return {.cdn = with_cdn ? AssetCdnSettings{cdn.base(), ""} : AssetCdnSettings{},
                .limits = {.response_head = std::chrono::milliseconds(2000)}};
    }
    base::Result<void> install(const std::string& reference, bool force, bool with_cdn) {
        return theme_test::run_here(vantle_publish::theme::install(site(), reference, force, settings(with_cdn)));
    }
    // Passes a package of the test's own in place of the real one, so bad bytes can be tried; the
    // CDN is off.
    base::Result<void> install_with(BuiltinTheme builtin, bool force) {
        return theme_test::run_here(
            vantle_publish::theme::builtin::install(site(), "paper", force, settings(false), std::move(builtin)));
    }
    // The registry's own "paper", version 9.9.9.
    void publish_paper() {
        const fs::path file = dir / "registry-paper.zip";
        theme_test::write_archive(file, {{"paper/vantle-theme.yaml", theme_test::theme_yaml("paper", "9.9.9")}});
        // latest.json names the archive by its full URL on this same CDN, so both have to be
        // published for an install to succeed.
        cdn.put("/pkg/paper.zip", test_support::TempDir::slurp(file));
        cdn.put("/themes/vantle/paper/latest.json",
                R"({"name":"paper","owner":"vantle","version":"9.9.9","download_urls":[")" + cdn.url("/pkg/paper.zip") +
                    R"("]})");
    }
    fs::path site() const { return dir / "site"; }
    std::string theme_yaml() const { return dir.read("site/__vantle/theme/paper/vantle-theme.yaml"); }
    // Every entry below the themes folder, relative to it, with the bytes of each file.
    std::vector<std::string> themes_tree() const {
        // Directory order is unspecified, so the lines are sorted to make two trees comparable. A
        // file reads like paper/extra.txt=x and a folder like paper, so an added, lost or changed
        // entry shows.
        std::vector<std::string> out;
        const fs::path root = site() / "__vantle/theme";
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string line = fs::relative(entry.path(), root).string();
            if (entry.is_regular_file()) line += "=" + test_support::TempDir::slurp(entry.path());
            out.push_back(std::move(line));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test_support::TempDir dir;
    theme_test::Cdn cdn;
};

// With no CDN set, the built-in package has to be complete, to refuse an unforced install over an
// existing theme, and to replace that theme whole when forced.
TEST_F(BuiltinPaper, InstalledWithoutRegistryAndReinstalledByForce) {
    ASSERT_TRUE(install("paper", false, false));
    EXPECT_NE(theme_yaml().find("name: paper\n"), std::string::npos);
    for (const char* file :
         {"templates/index.html", "templates/post.html", "templates/tags/index.html", "templates/404.html",
          "templates/i18n/en_US.i18n.md", "templates/i18n/zh_CN.i18n.md", "assets/paper.css"})
        EXPECT_TRUE(fs::is_regular_file(site() / "__vantle/theme/paper" / file)) << file;

    auto again = install("paper", false, false);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().display_chain().starts_with("theme already exists: ")) << again.error().display_chain();

    // Both a changed and an added file are planted: a forced install that merely wrote over the
    // old files would leave extra.txt behind and fail.
    dir.write("site/__vantle/theme/paper/vantle-theme.yaml", "edited");
    dir.write("site/__vantle/theme/paper/extra.txt", "x");
    ASSERT_TRUE(install("paper", true, false));
    EXPECT_NE(theme_yaml().find("name: paper\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(site() / "__vantle/theme/paper/extra.txt"));
    // A leftover working folder with a name such as .tmp would sort before paper and become the
    // front entry.
    EXPECT_EQ(themes_tree().front(), "paper");
    // The CDN is running but was not named in the settings, so it must have seen no request.
    EXPECT_TRUE(cdn.targets().empty());
}

// A reachable registry wins over the built-in theme; a failing one gives way to it with a single
// warning that names the cause.
TEST_F(BuiltinPaper, RegistryFirstThenBuiltinCopy) {
    // The versions tell the copies apart: 9.9.9 is what publish_paper() puts on the CDN, 1.0.0 is
    // the built-in package.
    struct Case {
        std::string what;
        bool registry_up;
        std::string version;
        bool warned;
    } cases[] = {
        {"the registry's copy wins", true, "9.9.9", false},
        {"a failing registry gives the built-in copy", false, "1.0.0", true},
    };
    for (const auto& c : cases) {
        // Needed because the installs here are unforced and would be refused while the theme of
        // the previous case is still there.
        fs::remove_all(site() / "__vantle/theme/paper");
        if (c.registry_up) {
            publish_paper();
        } else {
            // Takes the place of the latest.json published by the first case, so the lookup now
            // fails with 500.
            cdn.put("/themes/vantle/paper/latest.json", base::http::TestReply{.status = 500, .body = "down"});
        }
        // Started after the setup and anew for each case, so an earlier warning isn't counted.
        test_log::Capture log;
        auto installed = install("paper", false, true);
        ASSERT_TRUE(installed) << c.what << ": " << installed.error().display_chain();
        EXPECT_NE(theme_yaml().find("version: " + c.version + "\n"), std::string::npos) << c.what;
        std::vector<std::string> warnings;
        for (const auto& e : log.events())
            if (e.level == base::log::Level::Warn && e.target == "vantle_publish::theme") warnings.push_back(e.message);
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.what;
        if (c.warned) {
            EXPECT_TRUE(warnings[0].starts_with("theme registry failed, installing the built-in theme paper: "))
                << warnings[0];
            EXPECT_NE(warnings[0].find("status 500"), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find(cdn.url("/themes/vantle/paper/latest.json")), std::string::npos) << warnings[0];
        }
    }
    // Spans both cases: no request was made for something other than paper.
    const auto asked = cdn.targets();
    EXPECT_TRUE(
        std::all_of(asked.begin(), asked.end(), [](const std::string& t) { return t.find("paper") != t.npos; }));
}

// The built-in copy answers to the bare name alone: with a version or an owner, even paper needs
// the registry and fails without a CDN.
TEST_F(BuiltinPaper, OtherThemesStillNeedTheRegistry) {
    for (const std::string reference : {"blog", "paper@1.0.0", "vantle/paper"}) {
        auto installed = install(reference, false, false);
        ASSERT_FALSE(installed) << reference;
        EXPECT_NE(installed.error().display_chain().find("asset CDN not configured"), std::string::npos)
            << reference << ": " << installed.error().display_chain();
    }
    EXPECT_FALSE(fs::exists(site() / "__vantle/theme/paper"));
}

// Forced installs of unusable packages over an existing theme: force permits replacing it, yet the
// old files must still be there, byte for byte, after the failure.
TEST_F(BuiltinPaper, BadBuiltinPackageLeavesTheThemesFolder) {
    dir.write("site/__vantle/theme/paper/vantle-theme.yaml", theme_test::theme_yaml("paper", "0.1.0"));
    // A second theme shows that the neighbours are left alone too.
    dir.write("site/__vantle/theme/other/vantle-theme.yaml", theme_test::theme_yaml("other"));
    const fs::path no_config = dir / "no-config.zip";
    // A readable archive whose one file is a template, so it fails for lack of vantle-theme.yaml
    // and not for its format.
    theme_test::write_archive(no_config, {{"paper/templates/index.html", "x"}});
    const std::string no_config_bytes = test_support::TempDir::slurp(no_config);
    const auto before = themes_tree();
    struct Case {
        std::string what;
        std::string package;
        std::string error;
    } cases[] = {
        {"missing", "", "built-in theme paper is missing from this build"},
        {"not an archive", "not a zip at all", "install built-in theme paper failed: "},
        {"no theme file", no_config_bytes, "install built-in theme paper failed: "},
    };
    for (const auto& c : cases) {
        auto installed = install_with(BuiltinTheme{"paper", c.package}, true);
        ASSERT_FALSE(installed) << c.what;
        EXPECT_TRUE(installed.error().display_chain().starts_with(c.error))
            << c.what << ": " << installed.error().display_chain();
        EXPECT_EQ(themes_tree(), before) << c.what;
    }
}

}  // namespace
