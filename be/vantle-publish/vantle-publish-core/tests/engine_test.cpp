/*
 * Exercises PublishEngine as the shared holder of a site's services, settings and caches. Tests
 * build an engine with a null index, put small fakes into its slots and read them back through the
 * accessors, which return a value, an empty pointer or an error with a fixed message. Three rules
 * run through the cases: a reference taken before a swap stays usable, a configuration change
 * moves the generation counter, and a replaced script pool is shut down.
 */
#include "vantle_publish_core/engine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/env_var.hpp"
#include "vexa/vexa.hpp"

using namespace vantle_publish_core;
using namespace vantle_publish_core::engine;

namespace {

// The version set here is what publish_version() has to return; the flag feeds the private post
// rule.
std::shared_ptr<const site::SiteConfig> site_with(bool allow_private_env) {
    site::SiteConfig s;
    s.allow_private_env = allow_private_env;
    s.publish_version = "0.19.1";
    return std::make_shared<const site::SiteConfig>(s);
}

// Answers any link with its own name, so a test can tell which resolver instance it is holding.
struct NamedResolver : AssetResolver {
    explicit NamedResolver(std::string n) : name(std::move(n)) {}
    std::expected<std::optional<std::string>, vantle_markdown::inner_link::InnerLinkResolveError> resolve_inner_link(
        std::string_view, std::string_view) const override {
        return name;
    }
    std::string name;
};

// Counts shutdowns and, given an engine, looks from inside shutdown() at which pool that engine
// now serves. The engine pointer is not owned, so the engine must outlive any shutdown call.
struct CountingPool : js_render::JsRender {
    explicit CountingPool(PublishEngine* e = nullptr) : engine(e) {}
    bool enqueue_task(js_render::TaskMeta, js_render::ReplySender, base::async::CancelToken) const override {
        return false;
    }
    std::uint64_t recv_timeout_ms() const override { return 1; }
    const std::shared_ptr<js_render::JsRenderContextCache>& context_cache() const override { return cache; }
    void shutdown() override {
        ++shutdowns;
        if (!engine) return;
        // Calling back into the engine here means set_js_render must have the new state in place
        // before it shuts down the old pool, and must not hold a lock that this lookup needs. An
        // error result counts as replaced too, since clearing the slot leaves no pool.
        const auto current = engine->must_js_render();
        replacement_visible = !current || current->get() != this;
    }
    PublishEngine* engine;
    std::shared_ptr<js_render::JsRenderContextCache> cache = js_render::make_context_cache();
    int shutdowns = 0;
    bool replacement_visible = false;
};

// Has no base class, so set_tpls has to accept it for its try_vexa() member alone. An empty
// pointer stands for templates that are not loaded yet and is reported as an error.
struct FixedHolder {
    std::shared_ptr<const vexa::Vexa> engine;
    base::Result<std::shared_ptr<const vexa::Vexa>> try_vexa() const {
        if (!engine) return base::err::fail("templates not initialize");
        return engine;
    }
};

}  // namespace

// A new engine must answer each accessor without crashing even though nothing was configured:
// required services give an error with exact text, optional ones are empty, and counters start at
// zero.
TEST(PublishEngine, FreshEngineAnswers) {
    PublishEngine e(nullptr, nullptr, site_with(true));
    EXPECT_EQ(e.assets().error().message(), "AssetResolver not configured");
    EXPECT_EQ(e.media_backend().error().message(), "MediaBackend not configured");
    EXPECT_EQ(e.extensions().error().message(), "RenderExtensions not configured");
    EXPECT_EQ(e.dcard_host().error().message(), "DcardHost not configured");
    EXPECT_EQ(e.js_media_host().error().message(), "JsMediaHost not configured");
    // This wording belongs to an engine without a template holder; a holder that is present but
    // empty reports "templates not initialize" instead, as TemplateHolder checks.
    EXPECT_EQ(e.must_te().error().message(), "template engine not initialize");
    EXPECT_EQ(e.must_js_render().error().message(), "js render not initialize");
    EXPECT_EQ(e.parse_error_html(), std::nullopt);
    EXPECT_FALSE(e.project_config());
    EXPECT_FALSE(e.theme_config());
    EXPECT_FALSE(e.lang_bundle());
    EXPECT_FALSE(e.template_roots());
    EXPECT_FALSE(e.page_renderer());
    EXPECT_FALSE(e.preview_render_semaphore());
    EXPECT_EQ(e.config_generation(), 0u);
    EXPECT_EQ(e.full_render_count(), 0u);
    EXPECT_EQ(e.post_detail_cache().size(), 0u);
    EXPECT_EQ(e.post_detail_cache().limits().max_entries, 100u);
    EXPECT_EQ(e.publish_version(), "0.19.1");
}

// Readers may keep a service or configuration while another part replaces it. Each block takes a
// reference, swaps the slot, and then checks that the old reference still shows the old content
// while a fresh read shows the new.
TEST(PublishEngine, SlotsKeepOldReferencesAcrossSwaps) {
    PublishEngine e(nullptr, nullptr, site_with(true));
    e.set_assets(std::make_shared<NamedResolver>("A"));
    const auto a = e.assets().value();
    e.set_assets(std::make_shared<NamedResolver>("B"));
    EXPECT_EQ(*e.assets().value()->resolve_inner_link("", "x").value(), "B");
    EXPECT_EQ(*a->resolve_inner_link("", "x").value(), "A");

    config::ProjectConfig project;
    project.default_template = "one.html";
    e.set_project_config(project);
    const auto first = e.get_configs();
    // Changing the caller's object must not reach the engine's stored configuration, so the
    // snapshot in first still says one.html after both this edit and the second set.
    project.default_template = "two.html";
    e.set_project_config(project);
    EXPECT_EQ(first.project->default_template, "one.html");
    EXPECT_EQ(e.get_configs().project->default_template, "two.html");
    EXPECT_FALSE(e.get_configs().theme);

    e.set_template_roots(TemplateRoots{"/t", "/t/templates", std::nullopt});
    const auto roots = e.template_roots();
    e.set_template_roots(TemplateRoots{"/u", "/u/templates", "/x"});
    EXPECT_EQ(roots->theme_dir, "/t");
    EXPECT_EQ(e.template_roots()->extend_templates_dir, "/x");

    e.set_parse_error_html("<p>bad</p>");
    EXPECT_EQ(e.parse_error_html(), "<p>bad</p>");
    // Storing nullopt clears an earlier error page, which brings back the state of a fresh engine.
    e.set_parse_error_html(std::nullopt);
    EXPECT_EQ(e.parse_error_html(), std::nullopt);

    base::async::Semaphore semaphore(2);
    e.set_preview_render_semaphore(std::make_shared<base::async::Semaphore>(semaphore));
    EXPECT_TRUE(e.preview_render_semaphore());
}

// The generation lets holders of derived data notice a configuration change, so a missed bump
// would go unseen and a double one would break the exact count checked here.
TEST(PublishEngine, EachConfigurationChangeBumpsTheGenerationOnce) {
    PublishEngine e(nullptr, nullptr, site_with(true));
    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t bumps;
    };
    // Steps run in order on one engine, and each is compared with the counter just before it.
    // Language packs and template roots are stored without a bump.
    const Step steps[] = {
        {"project", [&] { e.set_project_config({}); }, 1},
        {"theme", [&] { e.set_theme_config({}); }, 1},
        {"site", [&] { e.replace_site(site_with(false)); }, 1},
        {"bump", [&] { e.bump_config_generation(); }, 1},
        {"language packs alone", [&] { e.store_lang_bundle(std::make_shared<const i18n::lang::LangBundle>()); }, 0},
        {"template roots", [&] { e.set_template_roots({}); }, 0},
    };
    for (const auto& s : steps) {
        const std::uint64_t before = e.config_generation();
        s.change();
        EXPECT_EQ(e.config_generation(), before + s.bumps) << s.what;
    }
    EXPECT_FALSE(e.site()->allow_private_env);
}

// Follows two pools through install, replace and clear, checking that each is stopped when it
// leaves the slot and not while it is in use.
TEST(PublishEngine, ReplacedScriptPoolIsShutDownOnce) {
    PublishEngine e(nullptr, nullptr, site_with(true));
    auto first = std::make_shared<CountingPool>(&e);
    e.set_js_render(first);
    EXPECT_EQ(first->shutdowns, 0);
    EXPECT_EQ(e.must_js_render().value(), first);
    auto second = std::make_shared<CountingPool>(&e);
    e.set_js_render(second);
    EXPECT_EQ(first->shutdowns, 1);
    EXPECT_TRUE(first->replacement_visible);
    EXPECT_EQ(second->shutdowns, 0);
    // Clearing the slot has to stop the second pool, but must not stop the first one again.
    e.set_js_render(nullptr);
    EXPECT_EQ(second->shutdowns, 1);
    EXPECT_EQ(first->shutdowns, 1);
    EXPECT_EQ(e.must_js_render().error().message(), "js render not initialize");
}

// must_te() passes the holder's own answer through, both its error text and the very pointer it
// holds.
TEST(PublishEngine, TemplateHolder) {
    PublishEngine e(nullptr, nullptr, site_with(true));
    e.set_tpls(FixedHolder{});
    EXPECT_EQ(e.must_te().error().message(), "templates not initialize");
    auto vexa = std::make_shared<const vexa::Vexa>();
    e.set_tpls(FixedHolder{vexa});
    EXPECT_EQ(e.must_te().value(), vexa);
}

// Private posts show when the site allows them and VANTLE_PRIVATE is exactly "1". Values such as
// "true", "01" or "1 " with a trailing blank keep the exclusion on, and so does a site that
// forbids it whatever the variable says.
TEST(PublishEngine, PrivatePostsByEnvironment) {
    struct Case {
        bool allow;
        const char* value;  // nullptr: unset
        bool exclude;
    };
    const Case cases[] = {
        {true, "1", false}, {true, nullptr, true}, {true, "true", true}, {true, "0", true},      {true, "", true},
        {true, "01", true}, {true, "1 ", true},    {false, "1", true},   {false, nullptr, true},
    };
    for (const auto& c : cases) {
        PublishEngine e(nullptr, nullptr, site_with(c.allow));
        // Set after the engine is built, so the answer has to come from the environment at the
        // time of the call and not from a value read in the constructor.
        test_support::EnvVar var("VANTLE_PRIVATE", c.value);
        EXPECT_EQ(e.should_apply_default_exclude_tags(), c.exclude)
            << c.allow << " " << (c.value ? c.value : "(unset)");
    }
}

// Eight threads ask for the same engine at once, and the factory may run for one of them. It
// returns a null pointer, so a null result must also count as made and not lead to another try.
TEST(PublishEngine, PipelineEnginesAreMadeOnce) {
    PublishEngine e(nullptr, nullptr, site_with(true));
    // A plain int is enough because the factory is expected to run once; the joins below order
    // that write before the read.
    int made = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            e.code_highlight_engine([&] {
                ++made;
                return std::shared_ptr<render::code_highlight::CodeHighlightEngine>();
            });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(made, 1);
    // The comma expression counts the call and then yields null. The count goes from 1 to 2 here,
    // and the second request must leave it there.
    e.math_svg_engine([&] { return ++made, std::shared_ptr<render::math_svg::MathSvgEngine>(); });
    e.math_svg_engine([&] { return ++made, std::shared_ptr<render::math_svg::MathSvgEngine>(); });
    EXPECT_EQ(made, 2);
}
