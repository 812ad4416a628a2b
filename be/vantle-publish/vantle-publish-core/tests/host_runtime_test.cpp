/*
 * Runs a real script file through the pool factory, then hands the pool and a template holder to
 * an engine through PublishHostRuntime. The engine is read back directly to show that host and
 * engine share the same state.
 */
#include "vantle_publish_core/host_runtime.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/js_render/factory.hpp"

namespace {

constexpr const char* page_script = R"JS(
export async function renderPage(name) { return 'page ' + name; }
export function renderDcard() { return ''; }
export function ping() {}
)JS";

// Folds the three possible outcomes, none, a value or an error, into one string, so a failed
// comparison prints the reason.
std::string outcome_text(const std::optional<vantle_publish_core::js_render::TaskOutcome>& outcome) {
    if (!outcome) return "none";
    return *outcome ? **outcome : outcome->error().display();
}

vantle_publish_core::js_render::TaskMeta page_task(std::string name) {
    return vantle_publish_core::js_render::TaskMeta{std::move(name), {}};
}

}  // namespace

TEST(JsRenderPool, FactoryAndHostRuntime) {
    using vantle_publish_core::engine::PublishEngine;
    test_support::TempDir dir;
    dir.write("render.js", page_script);
    auto engine = std::make_shared<PublishEngine>(nullptr, nullptr, nullptr);
    auto pool = vantle_publish_core::js_render::from_script_path(dir / "render.js", engine, 1);
    ASSERT_TRUE(pool.has_value());
    auto host = vantle_publish_core::host_runtime::PublishHostRuntime::create(engine);
    host->apply_js_render(*pool);
    EXPECT_EQ(engine->must_js_render().value(), *pool);
    // renderPage is async, so getting "page a" shows that render_sync waits for the promise and
    // returns its settled value.
    EXPECT_EQ(outcome_text((*pool)->render_sync(page_task("a"))), "page a");
    // A default SharedVexa holds no templates, so the error comes from the holder and not from an
    // unset slot.
    tpls::vexa::SharedVexa tpls;
    host->apply_tpls(tpls);
    EXPECT_EQ(engine->must_te().error().message(), "templates not initialize");
}
