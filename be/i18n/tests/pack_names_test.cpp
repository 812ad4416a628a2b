/*
 * Runs tables of paths through parse_i18n_md and parse_i18n_yaml and checks two results for each
 * path: the pack description returned, if any, and the log lines written meanwhile. Together they
 * tell apart a name that is accepted, one that is passed over silently because its ending does not
 * fit, and one that has the right ending but is refused with a warning.
 */
#include <gtest/gtest.h>

#include "i18n/source.hpp"
#include "support/log_recorder.hpp"

namespace {

using i18n::source::LangDataSource;
using i18n::source::parse_i18n_md;
using i18n::source::parse_i18n_yaml;

struct PackNameCase {
    const char* path;
    std::optional<LangDataSource> pack;
    std::vector<std::string> log;
};

LangDataSource markdown(const char* path, const char* code, std::optional<std::string> ns = std::nullopt) {
    return LangDataSource{path, code, std::move(ns), false};
}
// The code is empty because a YAML pack names its languages inside the file.
LangDataSource yaml(const char* path, std::optional<std::string> ns = std::nullopt) {
    return LangDataSource{path, "", std::move(ns), true};
}

// Dots count only in the file name: /a.b/en.i18n.md has no namespace. A repeated ending is removed
// as a whole; taking it off once would leave en.i18n.md, three parts, which would be refused like
// a.b.en.
TEST(PackNames, MarkdownPacks) {
    const PackNameCase cases[] = {
        {"/p/en.i18n.md", markdown("/p/en.i18n.md", "en"), {}},
        {"/p/blog.en.i18n.md", markdown("/p/blog.en.i18n.md", "en", "blog"), {}},
        {"/p/zh-CN.i18n.md", markdown("/p/zh-CN.i18n.md", "zh-CN"), {}},
        {"/p/.i18n.md", markdown("/p/.i18n.md", ""), {}},
        {"/p/en.i18n.md.i18n.md", markdown("/p/en.i18n.md.i18n.md", "en"), {}},
        {"/a.b/en.i18n.md", markdown("/a.b/en.i18n.md", "en"), {}},
        {"/p/a.b.en.i18n.md", std::nullopt, {"WARN i18n::source: invalid language pack: /p/a.b.en.i18n.md"}},
        {"/p/EN.I18N.MD", std::nullopt, {}},
        {"/p/en.md", std::nullopt, {}},
        {"/p/_root.i18n.yaml", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each path, in place before the call, keeps the warnings of one case
        // out of the next.
        i18n_test::LogRecorder log;
        EXPECT_EQ(parse_i18n_md(c.path), c.pack) << c.path;
        EXPECT_EQ(log.lines(), c.log) << c.path;
    }
}

TEST(PackNames, YamlPacks) {
    const PackNameCase cases[] = {
        {"/p/_root.i18n.yaml", yaml("/p/_root.i18n.yaml"), {}},
        {"/p/nav.i18n.yaml", yaml("/p/nav.i18n.yaml", "nav"), {}},
        {"/p/My_theme2.i18n.yaml", yaml("/p/My_theme2.i18n.yaml", "My_theme2"), {}},
        {"/p/_x.i18n.yaml", yaml("/p/_x.i18n.yaml", "_x"), {}},
        {"/p/my-theme.i18n.yaml",
         std::nullopt,
         {"WARN i18n::source: invalid i18n yaml file name: /p/my-theme.i18n.yaml"}},
        {"/p/a.b.i18n.yaml", std::nullopt, {"WARN i18n::source: invalid i18n yaml file name: /p/a.b.i18n.yaml"}},
        {"/p/.i18n.yaml", std::nullopt, {"WARN i18n::source: invalid i18n yaml file name: /p/.i18n.yaml"}},
        {"/p/nav.i18n.yml", std::nullopt, {}},
        {"/p/en.i18n.md", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        i18n_test::LogRecorder log;
        EXPECT_EQ(parse_i18n_yaml(c.path), c.pack) << c.path;
        EXPECT_EQ(log.lines(), c.log) << c.path;
    }
}

}  // namespace
