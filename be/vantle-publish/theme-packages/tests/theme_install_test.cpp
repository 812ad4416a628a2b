/*
 * Builds real archives and installs them, first through extract_and_install alone and then through
 * the whole ThemeInstaller fed by a local file or by test CDN servers. The base fixture lays out a
 * themes root and the cache path beside it in a temporary folder; the derived one adds a primary
 * and a fallback CDN and short time limits. Tests then compare the files on disk, the error chain
 * or log lines, and the request paths each CDN recorded. Many checks are about what must not
 * happen, such as a request sent too early or a temporary folder left behind.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"
#include "vantle_publish_core/theme/archive.hpp"
#include "vantle_publish_core/theme/installer.hpp"

namespace {

namespace fs = std::filesystem;
namespace archive = vantle_publish_core::theme::archive;
using namespace std::chrono_literals;
using base::http::TestReply;
using theme_test::Cdn;
using theme_test::Entry;
using theme_test::run_here;
using theme_test::theme_yaml;
using Type = theme_test::Entry::Type;
using vantle_publish_core::theme::ThemeInstallRequest;
using vantle_publish_core::theme::installer::ThemeInstaller;

// Folders get a trailing slash, and the list is sorted because directory iteration has no fixed
// order. A missing dir gives the same empty list as an empty one, so an emptiness check also
// passes when the folder was not created.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// The text must match in full and at Debug level; the same message logged at another level does
// not count.
bool has_debug(const test_log::Capture& log, const std::string& line) {
    for (const auto& e : log.events())
        if (e.level == base::log::Level::Debug && e.message == line) return true;
    return false;
}

class ThemeArchive : public testing::Test {
protected:
    fs::path root() const { return work.path() / "__vantle/theme"; }
    // Must stay equal to what the installer derives from root(): the last segment, theme, gives
    // way to cache/theme-install. If the two drift apart, the leftover checks look in the wrong
    // folder.
    fs::path cache() const { return work.path() / "__vantle/cache/theme-install"; }
    void SetUp() override { fs::create_directories(root()); }
    // The file name decides the archive format, since write_archive gets only the path and the
    // entries.
    base::Result<void> install(const std::string& package_name, const std::vector<Entry>& entries,
                               archive::ArchiveLimits limits = {}) {
        const fs::path package = work.path() / package_name;
        theme_test::write_archive(package, entries);
        // The "/ " suffix makes each install through this helper also cover a themes root that has
        // to be trimmed before the cache path can be derived from it.
        return archive::extract_and_install("t", package, root().string() + "/ ", root() / "t", limits);
    }
    // Looks only at direct children of the cache. directory_iterator throws when the folder does
    // not exist, so call this only after an install that got far enough to create it.
    void expect_no_temp_folder() const {
        for (const auto& e : fs::directory_iterator(cache()))
            EXPECT_FALSE(e.path().filename().string().starts_with("vnkp-theme-install-")) << e.path();
    }
    test_support::TempDir work;
};

// Accepts the configuration either at the top of the archive or inside one folder, whose contents
// then move up a level. Finder leftovers are dropped and do not disturb the choice of layout:
// ._my-theme is a folder, yet it does not count as a second root. README.md beside the theme
// folder is left out of the result too.
TEST_F(ThemeArchive, FlatAndSingleRootLayouts) {
    test_log::Capture log;
    ASSERT_TRUE(install("THEME.ZIP", {{"vantle-theme.yaml", theme_yaml("t")},
                                      {"assets/app.css", "a{}"},
                                      {".DS_Store", "x"},
                                      {"._vantle-theme.yaml", "x"}}));
    EXPECT_EQ(tree(root() / "t"), (std::vector<std::string>{"assets/", "assets/app.css", "vantle-theme.yaml"}));
    EXPECT_TRUE(has_debug(log, "archive layout: flat-root"));
    expect_no_temp_folder();

    // Clears the first result so that the next tree shows only what the second package brought.
    fs::remove_all(root() / "t");
    ASSERT_TRUE(install("pack.tar.gz", {{"my-theme/vantle-theme.yaml", theme_yaml("t")},
                                        {"my-theme/templates/index.html", "<p>"},
                                        {"README.md", "read me"},
                                        {".DS_Store", "x"},
                                        {"._my-theme", "", Type::Folder}}));
    EXPECT_EQ(tree(root() / "t"),
              (std::vector<std::string>{"templates/", "templates/index.html", "vantle-theme.yaml"}));
    EXPECT_TRUE(has_debug(log, "archive layout: single-root (\"my-theme\")"));
    expect_no_temp_folder();
}

TEST_F(ThemeArchive, RefusedPackages) {
    // Just low enough for the last tar cases to cross by one: g.tar has 4 entries against 3, and
    // h.tar unpacks to 101 bytes against 100.
    archive::ArchiveLimits small{.max_unpacked_bytes = 100, .max_entries = 3};
    // limits stands last so that a case can leave it out and run with the default ArchiveLimits.
    // In a.tar the configuration does exist one folder down, but __MACOSX is a second top-level
    // folder, so the single-root layout does not apply.
    struct Case {
        std::string package;
        std::vector<Entry> entries;
        std::string error;
        archive::ArchiveLimits limits = {};
    } cases[] = {
        {"a.tar",
         {{"my-theme/vantle-theme.yaml", "name: t"}, {"__MACOSX/x", "x"}},
         "invalid archive layout: vantle-theme.yaml not found"},
        {"b.tgz", {{"my-theme/templates/x.html", "x"}}, "invalid archive layout: vantle-theme.yaml not found"},
        {"c.zip",
         {{"vantle-theme.yaml", "name: t"}, {"link", "/etc/passwd", Type::Symlink}},
         "extract zip package failed: archive entry is a link: link"},
        {"d.tar",
         {{"vantle-theme.yaml", "name: t"}, {"hard", "vantle-theme.yaml", Type::Hardlink}},
         "extract tar package failed: archive entry is a link: hard"},
        {"e.tar.gz",
         {{"../escape", "x"}},
         "extract tar.gz package failed: archive entry path leaves the archive: ../escape"},
        {"f.tar", {{"/abs/x", "x"}}, "extract tar package failed: archive entry path is absolute: /abs/x"},
        {"g.tar",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}},
         "extract tar package failed: archive holds more than 3 entries",
         small},
        {"h.tar",
         {{"vantle-theme.yaml", std::string(101, 'x')}},
         "extract tar package failed: archive unpacks to more than 100 bytes",
         small},
        {"i.zip",
         {{"vantle-theme.yaml", theme_yaml("t")}, {"assets/blank.bin", std::string(8 << 20, '\0')}},
         "extract zip package failed: archive unpacks to more than {ratio}"},
    };
    for (const auto& c : cases) {
        auto installed = install(c.package, c.entries, c.limits);
        ASSERT_FALSE(installed) << c.package;
        std::string expected = c.error;
        // The size of i.zip is known only once it has been written, so its limit is filled in
        // here; 7 is the length of "{ratio}". A 9000-byte zip would read "1800000 bytes, 200 times
        // its 9000 bytes". The case relies on 8 MiB of zeros packing into less than about 41943
        // bytes, which is 8388608 / 200.
        if (const auto at = expected.find("{ratio}"); at != std::string::npos) {
            const auto bytes = fs::file_size(work.path() / c.package);
            expected.replace(at, 7,
                             std::to_string(bytes * 200) + " bytes, 200 times its " + std::to_string(bytes) + " bytes");
        }
        EXPECT_EQ(installed.error().display_chain(), expected) << c.package;
        expect_no_temp_folder();
    }
    EXPECT_FALSE(fs::exists(work.path() / "escape"));
    // Every case aims at the same target, so one look after the loop covers them all.
    EXPECT_FALSE(fs::exists(root() / "t"));
    // A bare .gz is not enough without .tar before it. The refusal rests on the name, and the
    // message keeps the path as it was given.
    for (const std::string name : {"theme.tar.bz2", "Theme.GZ"}) {
        work.write(name, "x");
        EXPECT_EQ(
            archive::extract_and_install("t", work.path() / name, root().string(), root() / "t").error().message(),
            "unsupported theme package format: " + (work.path() / name).string() +
                "; expected .zip, .tar.gz, .tgz, or .tar");
    }
    // The extension is accepted here, so the failure comes from opening the file and carries the
    // system's reason.
    EXPECT_EQ(archive::extract_and_install("t", work.path() / "missing.zip", root().string(), root() / "t")
                  .error()
                  .display_chain(),
              "open zip package failed: " + (work.path() / "missing.zip").string() + ": No such file or directory");
}

// Declaring install(request) hides the two-argument install of the base class, so unqualified
// calls in these tests go through the installer and not straight to the archive code.
class ThemeInstall : public ThemeArchive {
protected:
    ThemeInstaller installer() const {
        return ThemeInstaller({.cdn = {primary.base(), fallback.base()}, .limits = limits});
    }
    // Takes the request by value because it may fill in the root and then moves it on. A request
    // that names its own root keeps it, which the refusal cases need.
    base::Result<void> install(ThemeInstallRequest request) {
        if (request.themes_root.empty()) request.themes_root = root().string();
        // The installer is a temporary that dies at the end of this statement, so run_here has to
        // finish the install before it returns.
        return run_here(installer().install(std::move(request)));
    }
    // Returns the archive's bytes for use as a CDN reply. The file itself lands in packages/,
    // outside the themes root and the cache, so it does not show up in the tree checks.
    std::string package(const std::string& name, const std::vector<Entry>& entries) {
        const fs::path file = work.path() / "packages" / name;
        fs::create_directories(file.parent_path());
        theme_test::write_archive(file, entries);
        return test_support::TempDir::slurp(file);
    }
    vantle_publish_core::theme::download::ThemePackageLimits limits{
        .response_head = 1000ms, .warmup_window = 300ms, .stall_limit = 300ms};
    // Each server records its own request paths, which lets a test prove which source was asked
    // and which was left alone.
    Cdn primary, fallback;
};

// The install name comes from the file name, not from the configuration: blog.zip installs as blog
// although its yaml says other, and the mismatch is only logged.
TEST_F(ThemeInstall, LocalPackageIntoTheTrimmedRoot) {
    // Written empty just to get the pkgs folder; write_archive then fills in the real contents.
    work.write("pkgs/blog.zip", "");
    theme_test::write_archive(work.path() / "pkgs/blog.zip",
                              {{"blog/vantle-theme.yaml", theme_yaml("other", "2.1.0")}});
    test_log::Capture log;
    ASSERT_TRUE(install({.themes_root = root().string() + "/ ", .name = (work.path() / "pkgs/blog.zip").string()}));
    EXPECT_EQ(tree(root()), (std::vector<std::string>{"blog/", "blog/vantle-theme.yaml"}));
    // Keeps only the installer's own lines, as other parts may log during the same install. The
    // comparison also fixes their order.
    std::vector<std::string> messages;
    for (const auto& e : log.events())
        if (e.target == "vantle_publish_core::theme::installer") messages.push_back(e.message);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "install theme from local zip: " + (work.path() / "pkgs/blog.zip").string() + " -> blog",
                  "theme yaml name mismatch: yaml=other install_name=blog", "install theme `blog@2.1.0` success"}));
    // The source package belongs to the caller and has to survive the install.
    EXPECT_TRUE(fs::exists(work.path() / "pkgs/blog.zip"));
}

// Every refusal here must come before the network is touched, which the empty target lists after
// the loop show for all cases together. A download_urls list holding only blanks is an error in
// itself and does not fall back to the metadata.
TEST_F(ThemeInstall, RefusalsBeforeAnyRequest) {
    fs::create_directories(root() / "blog");
    work.write("file-root/theme", "x");
    // Taking .zip off this name leaves ".", which must not become a folder name under the themes
    // root.
    work.write("..zip", "x");
    struct Case {
        ThemeInstallRequest request;
        std::string error;
    } cases[] = {
        {{.themes_root = (work.path() / "missing/theme").string(), .name = "blog"},
         "theme directory not found: " + (work.path() / "missing/theme").string()},
        {{.themes_root = (work.path() / "file-root/theme").string(), .name = "blog"},
         "theme directory is not a directory: " + (work.path() / "file-root/theme").string()},
        {{.name = "blog"}, "theme already exists: " + (root() / "blog").string() + ", use force to override"},
        {{.name = "fresh", .download_urls = std::vector<std::string>{" ", ""}},
         "no download_urls for theme vantle/fresh"},
        {{.name = (work.path() / "..zip").string()}, "invalid theme install name: . (reserved segment)"},
    };
    for (const auto& c : cases) EXPECT_EQ(install(c.request).error().display_chain(), c.error) << c.request.name;
    EXPECT_TRUE(primary.targets().empty());
    EXPECT_TRUE(fallback.targets().empty());
    // Goes round the fixture's helper because that one always sets CDN addresses; the root
    // therefore has to be given by hand.
    EXPECT_EQ(
        run_here(ThemeInstaller({}).install({.themes_root = root().string(), .name = "fresh"})).error().display_chain(),
        "asset CDN not configured: QUILLO_ASSET_CDN_PRIMARY and QUILLO_ASSET_CDN_FALLBACK are empty");
}

// The primary has no metadata set up, so the fallback's copy is used. The lookup path keeps vantle
// although the ref names studio, and v1.2.0 is asked for as 1.2.0.
TEST_F(ThemeInstall, RegistryThemeFromTheFallbackMetadata) {
    primary.put("/pkg/blog.tar.gz", TestReply{.status = 500});
    fallback.put("/pkg/blog.tar.gz",
                 package("blog.tar.gz", {{"blog-1.2.0/vantle-theme.yaml", theme_yaml("blog", "1.2.0")}}));
    // The fallback's package URL comes first and works, so the primary's 500 reply further down
    // the list is not reached; the blank entry between them is skipped.
    fallback.put("/themes/vantle/blog/1.2.0/meta.json",
                 R"({"name":"blog","owner":"Studio","version":"1.2.0","download_urls":[")" +
                     fallback.url("/pkg/blog.tar.gz") + R"(", " ", ")" + primary.url("/pkg/blog.tar.gz") + R"("]})");
    test_log::Capture log;
    auto installed = install({.name = "studio/blog@v1.2.0"});
    ASSERT_TRUE(installed) << installed.error().display_chain();
    EXPECT_EQ(tree(root()), (std::vector<std::string>{"blog/", "blog/vantle-theme.yaml"}));
    EXPECT_EQ(primary.targets(), (std::vector<std::string>{"/themes/vantle/blog/1.2.0/meta.json"}));
    // The downloaded package must be gone once the install is done.
    EXPECT_TRUE(tree(cache() / "downloads").empty());
    std::vector<std::string> warnings;
    for (const auto& e : log.events())
        if (e.level == base::log::Level::Warn) warnings.push_back(e.message);
    // Owners are compared with case, and a difference only warns. Checking the last entry leaves
    // room for earlier warnings, such as one about the primary's missing metadata.
    EXPECT_EQ(warnings.back(), "theme meta owner mismatch: meta=Studio ref=studio");
    bool remote_line = false;
    for (const auto& e : log.events()) remote_line |= e.message == "install theme from remote: studio/blog@1.2.0";
    EXPECT_TRUE(remote_line);
}

// Package URLs taken from metadata must point at a configured CDN. With only foreign URLs the
// install fails; with one good URL among them it goes on and warns about the others.
TEST_F(ThemeInstall, MetadataCannotSendThePackageDownloadOffTheCdn) {
    Cdn foreign("127.0.0.2");
    // The foreign server offers a perfectly good package, so a wrongly followed URL would install
    // and be noticed instead of failing for some other reason.
    const std::string good = package("blog.zip", {{"vantle-theme.yaml", theme_yaml("blog")}});
    foreign.put("/pkg/blog.zip", good);
    fallback.put("/pkg/blog.zip", good);
    const std::string host = primary.base().substr(std::string("http://").size());
    const std::string through = "http://" + host + "@" + foreign.url("/pkg/blog.zip").substr(7);
    const std::string off_list = "\"" + foreign.url("/pkg/blog.zip") + "\", \"" + through + "\"";
    primary.put("/themes/vantle/blog/latest.json",
                R"({"name":"blog","owner":"vantle","version":"1.0.0","download_urls":[)" + off_list + "]}");
    primary.put("/themes/vantle/blog/2.0.0/meta.json",
                R"({"name":"blog","owner":"vantle","version":"2.0.0","download_urls":[)" + off_list + ", \"" +
                    fallback.url("/pkg/blog.zip") + "\"]}");

    auto refused = install({.name = "blog"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_chain(),
              "theme download URLs not on the asset CDN: " + foreign.url("/pkg/blog.zip") + ", " + through + " (meta " +
                  primary.url("/themes/vantle/blog/latest.json") + ")");
    EXPECT_FALSE(fs::exists(root() / "blog"));

    // Starts after the refused install, so the count below holds only the second install's
    // warnings, one for each off-list URL.
    test_log::Capture log;
    auto installed = install({.name = "blog@2.0.0"});
    ASSERT_TRUE(installed) << installed.error().display_chain();
    EXPECT_EQ(fallback.targets(), (std::vector<std::string>{"/pkg/blog.zip"}));
    // Covers both installs, as the list has been growing since the server was set up.
    EXPECT_TRUE(foreign.targets().empty());
    std::size_t refusals = 0;
    for (const auto& e : log.events())
        refusals += e.level == base::log::Level::Warn && e.message.starts_with("theme download URL refused");
    EXPECT_EQ(refusals, 2u);
}

TEST_F(ThemeInstall, ForcedReinstallKeepsTheOldThemeUntilTheNewOneIsGood) {
    work.write("__vantle/theme/blog/vantle-theme.yaml", theme_yaml("blog", "0.9.0"));
    primary.put("/themes/vantle/blog/latest.json",
                R"({"name":"blog","owner":"vantle","version":"1.0.0","download_urls":[")" +
                    primary.url("/pkg/blog.zip") + R"("]})");
    // Order matters: both failing attempts must run while 0.9.0 is still installed, and the good
    // package comes last.
    struct Attempt {
        std::string what;
        TestReply package;
        std::string error_start;  // empty: installed
    } attempts[] = {
        {"failing download", TestReply{.status = 404},
         "download theme package failed: all theme download sources failed"},
        {"package without configuration", TestReply{.body = package("bad.zip", {{"x/templates/a.html", "a"}})},
         "invalid archive layout"},
        {"good package", TestReply{.body = package("good.zip", {{"vantle-theme.yaml", theme_yaml("blog", "1.0.0")}})},
         ""},
    };
    for (const auto& a : attempts) {
        // Only the package reply changes between attempts; the metadata keeps pointing at the same
        // URL.
        primary.put("/pkg/blog.zip", a.package);
        auto installed = install({.name = "blog", .force = true});
        const std::string version = work.read("__vantle/theme/blog/vantle-theme.yaml");
        if (a.error_start.empty()) {
            EXPECT_TRUE(installed) << installed.error().display_chain();
            EXPECT_EQ(version, theme_yaml("blog", "1.0.0"));
        } else {
            ASSERT_FALSE(installed) << a.what;
            EXPECT_TRUE(installed.error().display_chain().starts_with(a.error_start))
                << installed.error().display_chain();
            EXPECT_EQ(version, theme_yaml("blog", "0.9.0")) << a.what;
        }
        // Also proves that no staging or backup folder stays beside blog, whether the attempt
        // failed or succeeded.
        EXPECT_EQ(tree(root()), (std::vector<std::string>{"blog/", "blog/vantle-theme.yaml"})) << a.what;
    }
    // With force, even a regular file at the target gives way to the theme folder. The URL still
    // serves the good package from the last attempt, whose yaml name blog does not stop it from
    // installing as plain.
    work.write("__vantle/theme/plain", "a file in the way");
    primary.put("/themes/vantle/plain/latest.json",
                R"({"name":"plain","owner":"vantle","version":"1.0.0","download_urls":[")" +
                    primary.url("/pkg/blog.zip") + R"("]})");
    EXPECT_TRUE(install({.name = "plain", .force = true}));
    EXPECT_TRUE(fs::is_directory(root() / "plain"));
}

// The plain URL is listed first, yet the https one is tried first and succeeds, so the primary
// sees no request. The leading space on the second URL has to be trimmed.
TEST_F(ThemeInstall, HttpsSourcesGoBeforePlainOnes) {
    test_support::TempDir certs;
    // Terminates TLS and passes requests on to the fallback, which is why the fallback's target
    // list shows the https download. certs is declared earlier so that the folder outlives the
    // front.
    test_support::TlsFront front(fallback.port(), certs / "cdn.pem");
    const std::string good = package("blog.zip", {{"vantle-theme.yaml", theme_yaml("blog")}});
    primary.put("/pkg/blog.zip", good);
    fallback.put("/pkg/blog.zip", good);
    // Needs its own installer because the fixture's sets no ca_file, and the front's certificate
    // has to be trusted for the handshake to succeed.
    const ThemeInstaller trusting(
        {.cdn = {primary.base(), fallback.base()}, .limits = limits, .ca_file = front.certificate_file()});
    auto installed = run_here(trusting.install(
        {.themes_root = root().string(),
         .name = "blog",
         .download_urls = std::vector<std::string>{primary.url("/pkg/blog.zip"), " " + front.url("/pkg/blog.zip")}}));
    ASSERT_TRUE(installed) << installed.error().display_chain();
    EXPECT_TRUE(primary.targets().empty());
    EXPECT_EQ(fallback.targets(), (std::vector<std::string>{"/pkg/blog.zip"}));
    EXPECT_EQ(front.handshakes(), 1);
}

}  // namespace
