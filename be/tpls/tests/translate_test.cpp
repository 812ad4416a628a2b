/*
 * Checks the t function of the templates: how it picks a message by key and by the __lang of the
 * context, and when it refuses. Each template is rendered on an engine whose shared context holds
 * a prepared bundle or none, and the output or joined error text is compared whole.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support.hpp"
#include "vexa/translate.hpp"

namespace {

using tpls_test::render;

::vexa::Vexa engine_with(std::shared_ptr<const i18n::lang::LangBundle> bundle) {
    auto context = std::make_shared<tpls::shared_context::SharedContext>();
    context->custom.lang_bundle = std::move(bundle);
    ::vexa::Vexa engine;
    engine.register_function("t", std::make_shared<tpls::vexa::FuncTranslate>(context));
    return engine;
}

TEST(ToolkitTranslate, KeysLanguagesAndRefusals) {
    auto bundle = std::make_shared<i18n::lang::LangBundle>();
    i18n::lang::merge_lang_message(*bundle, "zh", {{"nav.home", "<b>首页</b>"}});
    // No case may show this text: with __lang fr the key itself comes back, not Home.
    i18n::lang::merge_lang_message(*bundle, "_default", {{"nav.home", "Home"}});
    i18n::lang::merge_lang_message(*bundle, "default", {{"nav.about", "About"}});
    auto engine = engine_with(bundle);
    struct Case {
        std::string tpl, context, want;
    };
    // A missing __lang and an empty one both read the default messages, and text=3 is refused like
    // no text at all.
    const Case cases[] = {
        {"{{ t(text='nav.home') }}|{{ t('nav.home') }}", R"({"__lang":"zh"})", "<b>首页</b>|<b>首页</b>"},
        {"{{ t(text='nav.home') }}", R"({"__lang":"fr"})", "nav.home"},
        {"{{ t(text='nav.about') }}", "{}", "About"},
        {"{{ t(text='nav.about') }}", R"({"__lang":""})", "About"},
        {"{{ t() }}", "{}", "ERR: Function call 't' failed | not given translate message"},
        {"{{ t(text=3) }}", "{}", "ERR: Function call 't' failed | not given translate message"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(engine, c.tpl, c.context), c.want) << c.tpl;
    auto bare = engine_with(nullptr);
    EXPECT_EQ(render(bare, "{{ t(text='x') }}"), "ERR: Function call 't' failed | not setup i18n module");
}

}  // namespace
