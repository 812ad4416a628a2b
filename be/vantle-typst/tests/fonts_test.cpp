#include "fonts/fonts.hpp"
#include "fonts/resolve.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantle_typst;
using fonts::resolve::Platform;
using Names = std::vector<std::string>;

namespace {

// Sets locale variables for one test and puts the old values back.
class LocaleEnv {
public:
    using Vars = std::vector<std::pair<const char*, const char*>>;
    explicit LocaleEnv(const Vars& values) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name, value, 1);
    }
    ~LocaleEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

options::PdfRenderOptions with_locale(std::string locale) {
    options::PdfRenderOptions o;
    o.locale = std::move(locale);
    return o;
}

const Names LINUX_TC{"Noto Sans CJK TC", "Source Han Sans TC", "WenQuanYi Micro Hei"};
const Names LINUX_SC{"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"};
const Names LINUX_JP{"Noto Sans CJK JP", "Source Han Sans JP", "IPAPGothic"};

Names join(std::initializer_list<Names> parts) {
    Names out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(FontChains, PlatformDefaultsByLocaleAndRow) {
    const std::tuple<std::string, Platform, Names> cases[] = {
        {"zh-TW", Platform::MacOs, {"PingFang TC", "Heiti TC", "Songti TC"}},
        {"zh-Hant-HK", Platform::MacOs, {"PingFang TC", "Heiti TC", "Songti TC"}},
        {"zh-CN", Platform::MacOs, {"PingFang SC", "Hiragino Sans GB", "Songti SC"}},
        {"zh_TW", Platform::MacOs, {"PingFang SC", "Hiragino Sans GB", "Songti SC"}},
        {"ja-JP", Platform::MacOs, {"Hiragino Sans", "Hiragino Kaku Gothic ProN", "YuGothic"}},
        {"ko", Platform::Windows, {"Malgun Gothic", "Malgun Gothic Semilight", "Dotum"}},
        {"zh-hk", Platform::Linux, LINUX_TC},
        {"ZH-TW", Platform::Linux, LINUX_TC},
        {"de", Platform::MacOs, {}},
        {"z", Platform::MacOs, {}},
        {"zh", Platform::Other, {}},
    };
    for (const auto& [locale, platform, names] : cases)
        EXPECT_EQ(fonts::resolve::system_font_defaults_for_locale(locale, platform), names) << locale;
    EXPECT_EQ(fonts::resolve::system_font_defaults_for_locale("zh-TW"), LINUX_TC);
}

TEST(FontChains, WithoutManifest) {
    const auto tw = with_locale("zh-TW");
    EXPECT_EQ(fonts::resolve::resolve_font_family_names(tw), LINUX_TC);
    EXPECT_EQ(fonts::code_font_families_for(tw), join({{"Source Code Pro"}, LINUX_TC, {"Noto Color Emoji"}}));
    EXPECT_EQ(fonts::font_families_for(tw), join({LINUX_TC, {"Libertinus Serif", "Noto Color Emoji"}}));

    auto off = with_locale("zh-TW");
    off.load_system_fonts = false;
    EXPECT_EQ(fonts::resolve::resolve_font_family_names(off), Names{});
    EXPECT_EQ(fonts::font_families_for(off), (Names{"Libertinus Serif", "Noto Color Emoji"}));

    options::PdfRenderOptions twice;
    twice.font_families = {"A", "A"};
    EXPECT_EQ(fonts::resolve::resolve_font_family_names(twice), (Names{"A", "A"}));
    EXPECT_EQ(fonts::font_families_for(twice), (Names{"A", "Libertinus Serif", "Noto Color Emoji"}));
}

TEST(FontChains, ManifestAndIndex) {
    test_support::TempDir work;
    work.write("user/fonts/manifest.json", R"({"installed": {
        "m1": {"families": {"Foo": ["zh-CN"], "Bar": ["EN"]}},
        "s1": {"supporting": true, "families": {"Help": ["zh-cn"]}},
        "i1": {"families": {}},
        "x": 5
    }})");
    work.write("cache/fonts-index.json", R"({"items": [
        {"id": 7, "families": {"Numbered": ["zh-cn"]}},
        {"id": "i1", "families": {"Old": ["zh-cn"]}},
        {"id": "i1", "families": {"Indexed": ["zh-cn"]}}
    ]})");
    auto o = with_locale(" zh-CN ");
    o.work_dir = work.path();
    // Chosen families of the regular fonts, the platform defaults, then every other family.
    EXPECT_EQ(fonts::resolve::resolve_font_family_names(o), join({{"Indexed", "Foo"}, LINUX_SC, {"Bar", "Help"}}));

    auto fr = o;
    fr.locale = "fr-FR";
    EXPECT_EQ(fonts::resolve::resolve_font_family_names(fr), (Names{"Indexed", "Bar", "Foo", "Help"}));

    auto chosen = o;
    chosen.font_id = "m1";
    EXPECT_EQ(fonts::resolve::resolve_font_family_names(chosen), join({{"Foo", "Indexed"}, LINUX_SC, {"Bar", "Help"}}));
    chosen.font_id = "missing";
    EXPECT_EQ(fonts::resolve::resolve_font_family_names(chosen), fonts::resolve::resolve_font_family_names(o));

    work.write("user/fonts/manifest.json", "{not json");
    EXPECT_EQ(fonts::resolve::resolve_font_family_names(o), LINUX_SC);
}

TEST(FontChains, PickFamilyForLocale) {
    const fonts::resolve::FamilyMap map{{"Alpha", {"fr"}}, {"Beta", {"zh-tw", "zh"}}, {"Gamma", {"en"}}};
    const std::pair<std::string, std::string> cases[] = {
        {"zh-TW", "Beta"}, {"zh-CN", "Beta"}, {"de", "Gamma"}, {"fr-CA", "Alpha"}, {"zh_TW", "Gamma"}};
    for (const auto& [locale, family] : cases)
        EXPECT_EQ(fonts::resolve::pick_family_for_locale(map, locale), family) << locale;
    EXPECT_EQ(fonts::resolve::pick_family_for_locale({{"Zed", {}}, {"Ay", {}}}, "de"), "Ay");
    EXPECT_EQ(fonts::resolve::pick_family_for_locale({}, "de"), std::nullopt);
}

TEST(FontChains, PlatformLocaleTag) {
    const std::pair<LocaleEnv::Vars, std::optional<std::string>> cases[] = {
        {{{"LC_ALL", "zh_TW.UTF-8"}}, "zh-tw"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE@euro"}, {"LANG", "fr_FR"}}, "de-de"},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja-jp"},
        {{{"LANG", "C"}}, std::nullopt},
        {{{"LC_ALL", "POSIX"}, {"LANG", "ja_JP"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [vars, tag] : cases) {
        LocaleEnv env(vars);
        EXPECT_EQ(fonts::resolve::platform_locale(), tag);
    }
}

TEST(FontChains, FormulaTextRule) {
    LocaleEnv env(LocaleEnv::Vars{{"LANG", "ja_JP.UTF-8"}});
    EXPECT_EQ(fonts::text_font_set_rule(12),
              "#set text(font: (\"Noto Sans CJK JP\", \"Source Han Sans JP\", \"IPAPGothic\", \"Libertinus Serif\", "
              "\"Noto Color Emoji\"), size: 12pt, fill: rgb(0, 0, 0))");
    LocaleEnv plain(LocaleEnv::Vars{{"LANG", "C"}});
    EXPECT_EQ(fonts::text_font_set_rule(std::nullopt),
              "#set text(font: (\"Libertinus Serif\", \"Noto Color Emoji\"), fill: rgb(0, 0, 0))");
}

TEST(FontChains, BundleIsTheFontFolders) {
    options::PdfRenderOptions o;
    o.font_dirs = {"/a", "/b"};
    EXPECT_EQ(fonts::load_font_bundle(o).font_dirs, o.font_dirs);
}
