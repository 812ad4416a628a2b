/*
 * Loads template folders from disk, renders from the resulting engines, and checks how a live
 * engine is replaced while others use it. The loader tests write files to a temporary folder, load
 * them through TplDirSource and look at the keys, the output or the error message. The rewrite
 * tests call the text transformations alone. The SharedVexa tests build small engines in memory
 * and follow them through init, extend and overwrite, including merges that fail and readers on
 * other threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "tpls/text/tpl_dir_source.hpp"
#include "tpls/vexa/shared_vexa.hpp"

namespace {

namespace fs = std::filesystem;
using tpls::text::TplDirSource;

// Sorted so that the expected lists do not depend on the order in which the engine stores its
// templates.
std::vector<std::string> names(const ::vexa::Vexa& engine) {
    std::vector<std::string> out;
    for (const auto& [name, tpl] : engine.templates) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
}

std::string chain(const base::Error& e) { return e.display_chain(); }

TEST(ToolkitLoader, LoadsAcceptedFilesUnderTheirKeys) {
    test_support::TempDir dir;
    // The marker __T_nav.home__ is turned into a call of `t` during loading, which is why
    // rendering this page later fails inside `t`.
    dir.write("index.html", "{% extends \"base.html\" %}{% block b %}{{ __T_nav.home__ }}{% endblock %}");
    dir.write("base.html", "[{% block b %}{% endblock %}]");
    // A leading dot hides neither a file nor a folder from the loader.
    dir.write("partials/.hidden.html", "hidden");
    dir.write(".dot/inner.html", "inner");
    dir.write("q/query.sql", "select {{ x }}");
    dir.write("icon.svg", "<svg>{{ y }}</svg>");
    dir.write("cards/quote.dcard.yaml", "a: {{ z }}");
    dir.write("cards/quote.dcard.js", "{{ __T_k__ }}");
    // Near misses: the extension match is case-sensitive, and plain .js and .yaml are left out
    // although .dcard.js and .dcard.yaml are taken. One that slipped in would appear in the list
    // of names below.
    for (const char* skipped : {"a.htm", "b.HTML", "c.css", "d.js", "e.json", "f.yaml", "g.md", "h.txt"})
        dir.write(skipped, "{{");
    // A link back to the root. If the walk followed it, the same files would appear again under
    // partials/loop/.
    fs::create_directory_symlink(dir.path(), dir / "partials/loop");

    auto loaded = TplDirSource(dir.str()).load_with_assets(std::nullopt, nullptr);
    ASSERT_TRUE(loaded.has_value()) << chain(loaded.error());
    EXPECT_EQ(names(loaded->vexa), (std::vector<std::string>{".dot/inner.html", "base.html", "cards/quote.dcard.js",
                                                             "cards/quote.dcard.yaml", "icon.svg", "index.html",
                                                             "partials/.hidden.html", "q/query.sql"}));
    ::vexa::Context ctx;
    // SQL and dcard.js files come back exactly as stored, with tags and translation markers
    // untouched. The context is empty, so a substitution could not have left the tag in place.
    EXPECT_EQ(loaded->vexa.render("q/query.sql", ctx).value(), "select {{ x }}");
    EXPECT_EQ(loaded->vexa.render("cards/quote.dcard.js", ctx).value(), "{{ __T_k__ }}");
    auto page = loaded->vexa.render("index.html", ctx);
    ASSERT_FALSE(page.has_value());  // `t` runs, and the set has no language packs
    EXPECT_NE(page.error().display_chain().find("not setup i18n module"), std::string::npos)
        << page.error().display_chain();
    // The loader stores the canonical path, so the expected side is resolved as well; the
    // temporary folder may itself lie behind a link.
    EXPECT_EQ(loaded->shared_context->tpl_dir, fs::canonical(dir.path()).string());
    EXPECT_EQ(loaded->shared_context->custom.assets_prefix, "/");
    EXPECT_TRUE(loaded->vexa.functions.contains("imgsrc"));
    EXPECT_TRUE(loaded->vexa.testers.contains("empty"));
}

TEST(ToolkitLoader, Refusals) {
    test_support::TempDir dir;
    dir.mkdir("empty");
    // A folder without templates is no error, and the engine still gets its built-in filters.
    auto empty = TplDirSource((dir / "empty").string()).load_with_assets(std::nullopt, nullptr);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->vexa.templates.empty());
    EXPECT_TRUE(empty->vexa.filters.contains("md2html"));

    auto missing = TplDirSource((dir / "none").string()).load_with_assets(std::nullopt, nullptr);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "invalid templates dir");

    dir.write("bad/a.html", "fine");
    // One file that does not parse fails the whole load, although a.html beside it is fine.
    dir.write("bad/b.html", "{% if %}");
    auto bad = TplDirSource((dir / "bad").string()).load_with_assets(std::nullopt, nullptr);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "parse templates failed");

    // Each file may be well formed and the set still fail: the parent named here is not in the
    // folder.
    dir.write("orphan/child.html", "{% extends \"parent.html\" %}");
    auto orphan = TplDirSource((dir / "orphan").string()).load_with_assets(std::nullopt, nullptr);
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().message(), "parse templates failed");

    // 0xE9 on its own at the end is not valid UTF-8, so the load stops at reading, before parsing.
    dir.write("latin/a.html", "caf\xe9");
    auto latin = TplDirSource((dir / "latin").string()).load_with_assets(std::nullopt, nullptr);
    ASSERT_FALSE(latin.has_value());
    EXPECT_EQ(latin.error().message(), "read template content failed");

    dir.write("manifest/a.html", "x");
    dir.write("manifest/img-manifest.json", "[");
    TplDirSource with_manifest((dir / "manifest").string());
    // The same source serves as templates and as assets. The assets argument is what brings
    // img-manifest.json into play here; the other loads in this test pass nullptr.
    auto broken = with_manifest.load_with_assets(std::nullopt, &with_manifest);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message().starts_with("invalid img manifest format: ")) << broken.error().message();

    // An unclosed "[" would be special in a glob pattern. The folder name has to be taken
    // literally.
    dir.write("glob[x/a.html", "glob");
    auto globbed = TplDirSource((dir / "glob[x").string()).load_with_assets(std::nullopt, nullptr);
    ASSERT_TRUE(globbed.has_value()) << chain(globbed.error());
    EXPECT_EQ(names(globbed->vexa), std::vector<std::string>{"a.html"});
}

TEST(ToolkitLoader, TemplatesCallDataAndScript) {
    test_support::TempDir dir;
    dir.write("data/menu.json", R"({"home": "Home"})");
    // The script gets n from the call, 21 * 2 = 42, and data reads menu.json below data_dir. The
    // templates live in a sibling folder, so the file can only come from the custom context.
    dir.write("t/page.html",
              R"({% set menu = data(src="menu.json") %}{{ menu.home }} {{ script(content="args.n * 2", n=21) }})");
    tpls::text::CustomContext custom;
    custom.data_dir = (dir / "data").string();
    auto loaded = TplDirSource((dir / "t").string()).load_with_assets(custom, nullptr);
    ASSERT_TRUE(loaded.has_value()) << chain(loaded.error());
    ::vexa::Context ctx;
    auto page = loaded->vexa.render("page.html", ctx);
    ASSERT_TRUE(page.has_value()) << page.error().display_chain();
    EXPECT_EQ(*page, "Home 42");
}

TEST(ToolkitLoader, EndlessPagesSpendTheRenderBudget) {
    test_support::TempDir dir;
    // The nested loops ask for 10^12 inner rounds without any output, so the budget has to count
    // work and not text produced.
    dir.write("t/spin.html",
              "{% for i in range(end=1000000) %}{% for j in range(end=1000000) %}{% endfor %}{% endfor %}");
    auto loaded = TplDirSource((dir / "t").string()).load_with_assets(std::nullopt, nullptr);
    ASSERT_TRUE(loaded.has_value()) << chain(loaded.error());
    auto page = loaded->vexa.render("spin.html", ::vexa::Context());
    ASSERT_FALSE(page.has_value());
    // Only the wording up to "after " is pinned; the amount that follows is left open.
    EXPECT_NE(page.error().display_chain().find("render budget exceeded in 'spin.html' after "), std::string::npos)
        << page.error().display_chain();
}

TEST(ToolkitLoader, GetStaysInsideTheFolder) {
    test_support::TempDir dir;
    dir.write("t/a.html", "a");
    // The file really exists next to the template folder, so the two refusals below come from the
    // path, climbing or absolute, and not from a missing file.
    dir.write("secret", "s");
    TplDirSource source((dir / "t").string());
    EXPECT_EQ(source.get("a.html")->data, "a");
    EXPECT_FALSE(source.get("../secret").has_value());
    EXPECT_FALSE(source.get((dir / "secret").string()).has_value());
    EXPECT_EQ(source.iter(), std::vector<std::string>{"a.html"});
}

TEST(ToolkitLoader, Rewrites) {
    using tpls::text::rewrite_image_references;
    using tpls::text::rewrite_translate_markers;
    struct Case {
        std::string in, out;
    };
    // The key runs to the last pair of underscores, so __T_a__b__ gives "a__b". __T___ has nothing
    // between its prefix and suffix and is left as it is.
    const Case translate[] = {
        {"{{__T_title__}}", R"({{ t("title") }})"},
        {"{{   __T_title__   }}", R"({{ t("title") }})"},
        {"{{ __T_a__b__ }}", R"({{ t("a__b") }})"},
        {"{{ t_title }} {{ __T___ }}", "{{ t_title }} {{ __T___ }}"},
        {"<p>{{ __T_x__ }}</p>{{ __T_y__ }}", R"(<p>{{ t("x") }}</p>{{ t("y") }})"},
    };
    for (const auto& c : translate) EXPECT_EQ(rewrite_translate_markers(c.in), c.out) << c.in;
    // References ending in lowercase png, jpg and gif are rewritten here. Left alone are webp, an
    // uppercase extension or tag, a query string, and a src on the line after the tag name. Of two
    // images on one line only the last is rewritten; on separate lines both are. Single quotes
    // become double, and the double space before src is part of the exact output.
    const Case images[] = {
        {R"(<img class="logo" src="@/images/logo.png">)",
         R"(<img class="logo"  src="{{ imgsrc(file="images/logo.png") }}">)"},
        {"<img src='@/a.jpg' alt=x>", R"(<img  src="{{ imgsrc(file="a.jpg") }}" alt=x>)"},
        {R"(<img src="@/a.webp">)", R"(<img src="@/a.webp">)"},
        {R"(<img src="@/a.PNG">)", R"(<img src="@/a.PNG">)"},
        {R"(<IMG src="@/a.png">)", R"(<IMG src="@/a.png">)"},
        {R"(<img src="@/a.png?v=2">)", R"(<img src="@/a.png?v=2">)"},
        {"<img\nsrc=\"@/a.png\">", "<img\nsrc=\"@/a.png\">"},
        {R"(<img src="@/a.png"><img src="@/b.png">)", R"(<img src="@/a.png"><img  src="{{ imgsrc(file="b.png") }}">)"},
        {"<img src=\"@/a.png\">\n<img src=\"@/b.gif\">",
         "<img  src=\"{{ imgsrc(file=\"a.png\") }}\">\n<img  src=\"{{ imgsrc(file=\"b.gif\") }}\">"},
    };
    for (const auto& c : images) EXPECT_EQ(rewrite_image_references(c.in), c.out) << c.in;
    // The "//?/" prefix goes, backslashes become slashes and trailing separators are dropped. A
    // byte that is not UTF-8 gives an error, not a replaced character.
    EXPECT_EQ(tpls::text::normalize_path_key("//?/C:\\a\\b\\\\").value(), "C:/a/b");
    EXPECT_EQ(tpls::text::normalize_path_key("/x/").value(), "/x");
    EXPECT_FALSE(tpls::text::normalize_path_key("\xff").has_value());
}

::vexa::Vexa engine_with(std::initializer_list<std::pair<std::string, std::string>> templates) {
    ::vexa::Vexa engine;
    std::vector<std::pair<std::string, std::string>> list(templates);
    // A set that does not load is reported here, at its source, instead of as an odd render result
    // later.
    EXPECT_TRUE(engine.add_raw_templates(list).has_value());
    return engine;
}

// Folds two failures into one string: no engine has been installed yet, or the engine could not
// render the name.
std::string render(const tpls::vexa::SharedVexa& holder, const std::string& name) {
    auto engine = holder.try_vexa();
    if (!engine) return "ERR: " + engine.error().message();
    auto out = (*engine)->render(name, ::vexa::Context());
    return out ? *out : "ERR: " + out.error().display_chain();
}

TEST(ToolkitSharedVexa, Sequences) {
    tpls::vexa::SharedVexa holder;
    EXPECT_EQ(render(holder, "a"), "ERR: templates not initialize");
    // Extending before init succeeds but makes no engine live. After init the base keeps its own
    // "a", so render gives "base-a" and not "ext-a".
    ASSERT_TRUE(holder.extend(engine_with({{"a", "ext-a"}})).has_value());
    EXPECT_EQ(render(holder, "a"), "ERR: templates not initialize");
    holder.init(engine_with({{"a", "base-a"}, {"b", "base-b"}}), nullptr);
    EXPECT_EQ(render(holder, "a"), "base-a");
    // Holds on to the engine of this moment, to show below that later merges do not alter it.
    auto kept = holder.try_vexa().value();

    // Copies share one state: the merge made through the clone is seen through holder as well.
    auto clone = holder;
    // The first merge call was extend, which fixed the mode, so this overwrite behaves as an
    // extend too: "a" stays base-a, and only the new name "c" is added.
    ASSERT_TRUE(clone.overwrite(engine_with({{"a", "over-a"}, {"c", "over-c"}})).has_value());
    EXPECT_EQ(holder.merge_mode(), tpls::vexa::MergeMode::Extend);  // fixed by the first call on it
    EXPECT_EQ(clone.merge_mode(), tpls::vexa::MergeMode::Extend);
    EXPECT_EQ(render(holder, "a"), "base-a");
    EXPECT_EQ(render(holder, "c"), "over-c");
    EXPECT_EQ(kept->render("a", ::vexa::Context()).value(), "base-a");

    tpls::vexa::SharedVexa over;
    over.init(engine_with({{"a", "base-a"}}), nullptr);
    ASSERT_TRUE(over.overwrite(engine_with({{"a", "x-a"}})).has_value());
    // The mirror case: overwrite came first, so this extend replaces "a" with y-a.
    ASSERT_TRUE(over.extend(engine_with({{"a", "y-a"}, {"y", "y"}})).has_value());
    EXPECT_EQ(over.merge_mode(), tpls::vexa::MergeMode::Overwrite);
    EXPECT_EQ(render(over, "a"), "y-a");
    EXPECT_EQ(render(over, "y"), "y");
}

TEST(ToolkitSharedVexa, AFailedMergeKeepsTheLiveEngine) {
    for (auto mode : {tpls::vexa::MergeMode::Extend, tpls::vexa::MergeMode::Overwrite}) {
        tpls::vexa::SharedVexa holder;
        holder.init(engine_with({{"a", "base-a"}}), nullptr);
        // Kept for the identity check below: after a failed merge the holder must hand out the
        // same engine object, not an equal copy.
        const auto live = holder.try_vexa().value();
        ::vexa::Vexa broken;
        std::vector<std::pair<std::string, std::string>> orphan = {{"child", "{% extends \"nowhere\" %}"}};
        EXPECT_FALSE(broken.add_raw_templates(orphan).has_value());  // stored, its parent missing
        auto merged = mode == tpls::vexa::MergeMode::Extend ? holder.extend(std::move(broken))
                                                            : holder.overwrite(std::move(broken));
        ASSERT_FALSE(merged.has_value());
        EXPECT_NE(merged.error().display_chain().find("nowhere"), std::string::npos) << merged.error().display_chain();
        EXPECT_EQ(holder.try_vexa().value(), live);
        EXPECT_EQ(render(holder, "a"), "base-a");
        // rfind with position 0 tests for a prefix. The child from the failed set must not have
        // become renderable.
        EXPECT_EQ(render(holder, "child").rfind("ERR: ", 0), 0u);
    }
}

// Every reader renders every version the writer swaps in, in order: the writer swaps in the next
// version only once each reader has rendered the current one.
TEST(ToolkitSharedVexa, ReadersWhileAWriterSwaps) {
    constexpr int kReaders = 8;
    constexpr int kRounds = 50;
    tpls::vexa::SharedVexa holder;
    holder.init(engine_with({{"page", "v0"}}), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // Bumped after every render, so the writer can wait for the readers' progress.
    std::atomic<unsigned> renders{0};
    // Sized at construction because atomics can be neither copied nor moved, so the vector could
    // not grow later.
    std::vector<std::atomic<int>> newest(kReaders);
    // -1 means nothing rendered yet, so even round 0 has to wait for each reader.
    for (auto& n : newest) n = -1;
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        // Each reader owns a copy of the holder and a reference to its own slot. It is the slot's
        // only writer after the start, so a separate load and store are enough.
        readers.emplace_back([clone = holder, &stop, &bad, &renders, &newest = newest[i]] {
            while (!stop.load()) {
                auto out = clone.try_vexa().value()->render("page", ::vexa::Context());
                const bool versioned = out && out->size() > 1 && (*out)[0] == 'v';
                // "v12" gives 12. A failed or malformed render gives -1, which counts as bad once
                // the reader has seen any version.
                const int version = versioned ? std::stoi(out->substr(1)) : -1;
                // A reader never sees an older engine than one it has seen.
                if (version < newest.load()) ++bad;
                if (version > newest.load()) newest = version;
                // Comes after the slot is stored, so a writer woken by the new count finds the
                // version already there.
                renders.fetch_add(1);
                renders.notify_all();
            }
        });
    }
    const auto all_rendered = [&](int version) {
        for (const auto& n : newest)
            if (n.load() < version) return false;
        return true;
    };
    for (int round = 0; round <= kRounds; ++round) {
        if (round > 0) holder.init(engine_with({{"page", "v" + std::to_string(round)}}), nullptr);
        // The count is read before the slots are checked. If a reader finishes between the check
        // and the wait, the count no longer equals `seen` and wait returns at once; reading it
        // afterwards could miss that wake-up.
        for (unsigned seen = renders.load(); !all_rendered(round); seen = renders.load()) renders.wait(seen);
    }
    stop = true;
    // Joining before bad is read makes sure that no reader can still add to it.
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(render(holder, "page"), "v50");
}

}  // namespace
