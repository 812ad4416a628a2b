/*
 * The tests write small pack files into a temporary folder and run the real folder source over
 * them; some stop at the list of files, others load a whole bundle. The helpers turn each outcome
 * into plain strings or sorted maps, so that a single comparison covers it. Where log output
 * matters, the recorder is created after the files are written and before the load, and its lines
 * are compared in full.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "i18n/lang.hpp"
#include "i18n/text.hpp"
#include "support/log_recorder.hpp"
#include "support/sorted.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using i18n::lang::LangBundle;
using i18n::source::LangSourceDirectory;
using i18n_test::Languages;
using i18n_test::sorted;
using test_support::TempDir;

// Paths are made relative so that the expected lists do not depend on where the temporary folder
// lies. The order is kept as the source gave it, because the order is part of what is tested.
std::vector<std::string> listed(const LangSourceDirectory& source, const fs::path& root) {
    auto files = source.all_language();
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // good result.
    EXPECT_TRUE(files) << files.error().display_chain();
    std::vector<std::string> out;
    if (files)
        for (const auto& f : *files) out.push_back(f.path.lexically_relative(root).string());
    return out;
}

// Sorting takes the order of the hash maps out of the comparison. A failed load is reported and
// then compared as an empty set of languages.
Languages loaded(const std::vector<fs::path>& dirs) {
    auto bundle = LangBundle::create(LangSourceDirectory(dirs));
    EXPECT_TRUE(bundle) << bundle.error().display_chain();
    return bundle ? sorted((*bundle)->messages) : Languages{};
}

// A load that succeeds against expectation gives "loaded", which then shows up as a mismatch with
// the expected error text.
std::string refusal(const std::vector<fs::path>& dirs) {
    auto bundle = LangBundle::create(LangSourceDirectory(dirs));
    return bundle ? "loaded" : bundle.error().display_chain();
}

TEST(PackListing, FolderByFolderMarkdownThenYamlDepthFirstInByteOrder) {
    TempDir tmp("i18n-listing");
    // The names are written in an order other than the expected one. "one/dir.i18n.md" becomes a
    // folder named like a pack, which must not be listed itself but must still be searched.
    // "one/notes.md" lacks the pack suffix.
    for (const char* name :
         {"one/en.i18n.md", "one/b/blog.fr.i18n.md", "one/B.i18n.md", "one/c.en.i18n.md", "one/_root.i18n.yaml",
          "one/b/nav.i18n.yaml", "one/notes.md", "one/dir.i18n.md/de.i18n.md", "two/zh.i18n.md", "two/a.i18n.yaml"})
        tmp.write(name, "");
    const LangSourceDirectory source({tmp / "one", tmp / "two"});
    // In byte order "B" comes before "_" and "_" before "b", which puts "B.i18n.md" ahead of the
    // folder "b" and "_root" ahead of "b/nav". "two/zh" precedes "two/a" because Markdown packs
    // come first in each folder.
    EXPECT_EQ(listed(source, tmp.path()),
              (std::vector<std::string>{"one/B.i18n.md", "one/b/blog.fr.i18n.md", "one/c.en.i18n.md",
                                        "one/dir.i18n.md/de.i18n.md", "one/en.i18n.md", "one/_root.i18n.yaml",
                                        "one/b/nav.i18n.yaml", "two/zh.i18n.md", "two/a.i18n.yaml"}));
    auto files = source.all_language();
    ASSERT_TRUE(files);
    // Entries 1 and 6 of the list above stand for the two kinds: a Markdown pack with its code and
    // namespace, and a YAML pack with an empty code.
    EXPECT_EQ((*files)[1], (i18n::source::LangDataSource{tmp / "one/b/blog.fr.i18n.md", "fr", "blog", false}));
    EXPECT_EQ((*files)[6], (i18n::source::LangDataSource{tmp / "one/b/nav.i18n.yaml", "", "nav", true}));
}

TEST(PackListing, BadNamesAreSkippedWithAWarning) {
    TempDir tmp("i18n-names");
    // "a.b.en" has one dot too many, and "-" is not allowed in a YAML namespace.
    for (const char* name : {"a.b.en.i18n.md", "my-theme.i18n.yaml", "en.i18n.md"}) tmp.write(name, "");
    i18n_test::LogRecorder log;
    EXPECT_EQ(listed(LangSourceDirectory({tmp.path()}), tmp.path()), (std::vector<std::string>{"en.i18n.md"}));
    // The Markdown warning comes first because the walk for that suffix runs first.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "WARN i18n::source: invalid language pack: " + (tmp / "a.b.en.i18n.md").string(),
                  "WARN i18n::source: invalid i18n yaml file name: " + (tmp / "my-theme.i18n.yaml").string()}));
}

TEST(PackListing, GlobCharactersInAFolderPathNameThemselves) {
    TempDir tmp("i18n-glob");
    // Read as a pattern, "them*" would take in the folder "theme" too, and "th[e]me*?" would not
    // match its own folder, since "[e]" stands for a plain "e".
    tmp.write("th[e]me*?/en.i18n.md", "# k\nv\n");
    tmp.write("them*/fr.i18n.md", "# k\nnot this folder\n");
    tmp.write("theme/de.i18n.md", "# k\nnor this\n");
    EXPECT_EQ(listed(LangSourceDirectory({tmp / "th[e]me*?"}), tmp.path()),
              (std::vector<std::string>{"th[e]me*?/en.i18n.md"}));
    EXPECT_EQ(listed(LangSourceDirectory({tmp / "them*"}), tmp.path()), (std::vector<std::string>{"them*/fr.i18n.md"}));
}

TEST(PackListing, LinkCyclesEnd) {
    TempDir tmp("i18n-cycle");
    tmp.write("packs/sub/en.i18n.md", "");
    // The link leads back to a folder above it. The pack must be listed once, and not again
    // through "loop".
    fs::create_directory_symlink(tmp / "packs", tmp / "packs/sub/loop");
    EXPECT_EQ(listed(LangSourceDirectory({tmp / "packs"}), tmp.path()),
              (std::vector<std::string>{"packs/sub/en.i18n.md"}));
}

TEST(LangBundle, PacksWithAndWithoutNamespaces) {
    TempDir tmp("i18n-bundle");
    // The line "intro" stands before the first heading, so it belongs to no key and must not
    // appear in the result.
    tmp.write("t/en.i18n.md", "intro\n# Read more\nMore...\n");
    tmp.write("t/blog.en.i18n.md", "# Read more\nContinue\n");
    tmp.write("t/_root.i18n.yaml", "title:\n  _default: T\n  fr: Titre\n");
    tmp.write("t/nav.i18n.yaml", "home: Home\n");
    // The heading "Read more" occurs in both Markdown packs and stays apart through the "blog: "
    // prefix. YAML keys join their namespace with a dot instead, as in "nav.home".
    EXPECT_EQ(loaded({tmp / "t"}), (Languages{{"en", {{"Read more", "More..."}, {"blog: Read more", "Continue"}}},
                                              {"_default", {{"title", "T"}, {"nav.home", "Home"}}},
                                              {"fr", {{"title", "Titre"}}}}));
}

TEST(LangBundle, YamlWinsOverMarkdownInOneFolderAndALaterFolderOverAnEarlierOne) {
    TempDir tmp("i18n-order");
    tmp.write("theme/en.i18n.md", "# k\nmarkdown\n# md only\nm\n");
    tmp.write("theme/_root.i18n.yaml", "k:\n  _default: d\n  en: yaml\n");
    tmp.write("site/en.i18n.md", "# md only\nlater\n");
    // The key "k" is in both packs of the folder, and the YAML text replaces the Markdown one; "md
    // only" is left as it was.
    EXPECT_EQ(loaded({tmp / "theme"}),
              (Languages{{"en", {{"k", "yaml"}, {"md only", "m"}}}, {"_default", {{"k", "d"}}}}));
    EXPECT_EQ(loaded({tmp / "theme", tmp / "site"}),
              (Languages{{"en", {{"k", "yaml"}, {"md only", "later"}}}, {"_default", {{"k", "d"}}}}));
    // With the folders swapped, "md only" goes back to "m" from the theme. "k" stays "yaml" either
    // way, since the site folder does not have it.
    EXPECT_EQ(loaded({tmp / "site", tmp / "theme"}),
              (Languages{{"en", {{"k", "yaml"}, {"md only", "m"}}}, {"_default", {{"k", "d"}}}}));
}

TEST(LangBundle, MissingFoldersAreSkippedWithoutAMessage) {
    TempDir tmp("i18n-missing");
    tmp.write("packs/en.i18n.md", "# k\nv\n");
    i18n_test::LogRecorder log;
    EXPECT_EQ(loaded({tmp / "absent", tmp / "packs", tmp / "packs/also-absent"}), (Languages{{"en", {{"k", "v"}}}}));
    // The count is logged before any file because the listing is finished before the first load.
    // The absent folders leave no line, and a pack without a namespace logs an empty one.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"INFO i18n::lang: i18n scan complete count=1",
                                        "INFO i18n::lang: i18n source path=" + (tmp / "packs/en.i18n.md").string() +
                                            " code=en namespace= is_yaml_multi_lang=false"}));
}

TEST(LangBundle, NoFoldersOrNoPacksGiveAnEmptyBundle) {
    TempDir tmp("i18n-empty");
    tmp.write("packs/readme.md", "# k\nv\n");
    // Two ways to find no packs: no folders at all, and a folder whose only file lacks the pack
    // suffix.
    for (const auto& dirs : {std::vector<fs::path>{}, std::vector<fs::path>{tmp / "packs"}}) {
        i18n_test::LogRecorder log;
        auto bundle = LangBundle::create(LangSourceDirectory(dirs));
        ASSERT_TRUE(bundle);
        EXPECT_TRUE((*bundle)->messages.empty());
        // The empty language is looked up as "default", which is missing here, so the key comes
        // back.
        EXPECT_EQ(i18n::text(**bundle, "k", ""), "k");
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO i18n::lang: i18n scan complete count=0"}));
    }
}

TEST(LangBundle, EveryErrorEndsTheLoad) {
    TempDir tmp("i18n-errors");
    tmp.write("good/en.i18n.md", "# k\nv\n");
    tmp.write("file.txt", "not a folder");
    // The byte 0xE9 followed by a line break is not valid UTF-8, so get_data() refuses the
    // content.
    tmp.write("latin1/en.i18n.md", "# k\ncaf\xe9\n");
    tmp.write("list/_root.i18n.yaml", "- a\n");
    // The 5 is a number and not a string. The "x" in the expected path "x.k" is the namespace
    // taken from the file name.
    tmp.write("bad-value/x.i18n.yaml", "k:\n  _default: T\n  en: 5\n");
    tmp.mkdir("caf\xe9");
    const struct {
        fs::path dir;
        std::string error;
    } cases[] = {
        {tmp / "file.txt", "language source path is not a directory: " + (tmp / "file.txt").string()},
        {tmp / "latin1", "failed to read language pack " + (tmp / "latin1/en.i18n.md").string() +
                             ": stream did not contain valid UTF-8"},
        {tmp / "list", "i18n yaml root must be a mapping"},
        {tmp / "bad-value", "translation value for `en` at `x.k` must be a string"},
        {tmp / "caf\xe9", "language path is empty"},
    };
    // The good folder comes first: its texts are dropped with the failed load.
    for (const auto& c : cases) EXPECT_EQ(refusal({tmp / "good", c.dir}), c.error) << c.dir;
}

}  // namespace
