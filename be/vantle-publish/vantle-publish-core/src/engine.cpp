/*
 * Holds the publish engine's replaceable parts, which a host may swap while renders read them. A
 * setter publishes the new value first and then moves a generation: the config one for site,
 * project and theme, which also drops the materialised configurations, or the sources one for the
 * other parts set here, bar the semaphore and the language bundle. Getters hand out shared
 * pointers or copies, so a render keeps what it took after a swap. The highlight and formula
 * engines are instead built once, on first demand.
 */
#include "vantle_publish_core/engine.hpp"

#include <cstdlib>

#include "render/page_cache.hpp"
#include "render/post_records.hpp"
#include "vantle_publish_core/config_i18n.hpp"
#include "vantle_publish_core/render/vexa_funcs/listing_answers.hpp"

namespace vantle_publish_core::engine {
namespace {

// Turns an empty slot into an error the caller can pass on, such as "AssetResolver not
// configured".
template <class T>
base::Result<std::shared_ptr<T>> configured(std::shared_ptr<T> value, std::string_view name) {
    if (!value) return base::err::fail(std::string(name) + " not configured");
    return value;
}

// Mixes one value into `seed`. The shifted old seed is part of the sum, so the order of the calls
// matters.
template <class T>
void hash_into(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t PublishEngine::MaterializedKeyHash::operator()(const MaterializedKey& key) const noexcept {
    std::size_t seed = 0;
    hash_into(seed, key.generation);
    hash_into(seed, key.lang);
    return seed;
}

PublishEngine::PublishEngine(std::shared_ptr<index::PostIndex> index, std::shared_ptr<ContentReader> content_reader,
                             std::shared_ptr<const site::SiteConfig> site)
    : index_(std::move(index)),
      content_reader_(std::move(content_reader)),
      site_(std::move(site)),
      listing_answers_(std::make_shared<render::vexa_funcs::ListingAnswers>()),
      post_records_(std::make_shared<render::PostRecords>()),
      page_cache_(std::make_shared<render::PageCache>()) {}

void PublishEngine::replace_site(std::shared_ptr<const site::SiteConfig> site) {
    site_.store(std::move(site));
    bump_config_generation();
    // Comes after the store: cleared earlier, a request in between would cache the old site's
    // language again.
    forget_effective_lang();
}

std::string PublishEngine::publish_version() const { return site()->publish_version; }

// False only where the site allows it and VANTLE_PRIVATE is exactly "1"; "true" or "01" still
// gives true. The variable is read at each call for such a site.
bool PublishEngine::should_apply_default_exclude_tags() const {
    if (!site()->allow_private_env) return true;
    const char* value = std::getenv("VANTLE_PRIVATE");
    return !(value && std::string_view(value) == "1");
}

base::Result<std::shared_ptr<AssetResolver>> PublishEngine::assets() const {
    return configured(assets_.get(), "AssetResolver");
}
void PublishEngine::set_assets(std::shared_ptr<AssetResolver> resolver) {
    assets_.set(std::move(resolver));
    bump_sources_generation();
}

base::Result<std::shared_ptr<MediaBackend>> PublishEngine::media_backend() const {
    return configured(media_backend_.get(), "MediaBackend");
}
void PublishEngine::set_media_backend(std::shared_ptr<MediaBackend> backend) {
    media_backend_.set(std::move(backend));
    bump_sources_generation();
}

base::Result<std::shared_ptr<RenderExtensions>> PublishEngine::extensions() const {
    return configured(extensions_.get(), "RenderExtensions");
}
void PublishEngine::set_extensions(std::shared_ptr<RenderExtensions> extensions) {
    extensions_.set(std::move(extensions));
    bump_sources_generation();
}

base::Result<std::shared_ptr<DcardHost>> PublishEngine::dcard_host() const {
    return configured(dcard_host_.get(), "DcardHost");
}
void PublishEngine::set_dcard_host(std::shared_ptr<DcardHost> host) {
    dcard_host_.set(std::move(host));
    bump_sources_generation();
}

base::Result<std::shared_ptr<JsMediaHost>> PublishEngine::js_media_host() const {
    return configured(js_media_host_.get(), "JsMediaHost");
}
void PublishEngine::set_js_media_host(std::shared_ptr<JsMediaHost> host) {
    js_media_host_.set(std::move(host));
    bump_sources_generation();
}

// Unlike the getters above, this one gives null instead of an error when no renderer is set, so
// callers must test the pointer.
std::shared_ptr<page_renderer::PageRenderer> PublishEngine::page_renderer() const { return page_renderer_.get(); }
void PublishEngine::set_page_renderer(std::shared_ptr<page_renderer::PageRenderer> renderer) {
    page_renderer_.set(std::move(renderer));
    bump_sources_generation();
}

config::PublishConfigs PublishEngine::get_configs() const { return {project_config(), theme_config()}; }

void PublishEngine::set_project_config(config::ProjectConfig project) {
    project_config_.store(std::make_shared<const config::ProjectConfig>(std::move(project)));
    bump_config_generation();
    forget_effective_lang();
}

void PublishEngine::set_theme_config(config::ThemeConfig theme) {
    theme_config_.store(std::make_shared<const config::ThemeConfig>(std::move(theme)));
    bump_config_generation();
    forget_effective_lang();
}

// The number moves before the cache is emptied: a materialisation still running under the old
// number may insert its result afterwards, but lookups under the new number do not match it.
void PublishEngine::bump_config_generation() {
    config_generation_.fetch_add(1);
    // The old entries are swapped out under the lock and destroyed after its release, so readers
    // do not wait while they are freed.
    decltype(materialized_cfg_cache_) dropped;
    {
        std::unique_lock lock(materialized_cfg_lock_);
        dropped.swap(materialized_cfg_cache_);
    }
}

void PublishEngine::store_lang_bundle(std::shared_ptr<const i18n::lang::LangBundle> bundle) {
    lang_bundle_.store(std::move(bundle));
}

base::Result<std::shared_ptr<const vexa::Vexa>> PublishEngine::must_te() const {
    const auto holder = tpls_.load();
    if (!holder) return base::err::fail("template engine not initialize");
    return holder->try_vexa();
}

void PublishEngine::set_template_roots(TemplateRoots roots) {
    template_roots_.store(std::make_shared<const TemplateRoots>(std::move(roots)));
    bump_sources_generation();
}

void PublishEngine::set_js_render(std::shared_ptr<js_render::JsRender> pool) {
    // What readers take shares the slot's ownership: the pool is shut down when the slot has let
    // it go and the last render that took it is done, so tasks queued on it are answered.
    std::shared_ptr<js_render::JsRender> held;
    // A null pool empties the slot, and must_js_render then fails until another pool is set.
    if (pool) {
        // Read before the capture below moves `pool`; within that one call the order of the two
        // arguments is not fixed.
        js_render::JsRender* const raw = pool.get();
        // Same address, new ownership count: dropping the last copy runs `shutdown`, while `owner`
        // inside the deleter keeps the object alive until that returns.
        held = std::shared_ptr<js_render::JsRender>(
            raw, [owner = std::move(pool)](js_render::JsRender*) { owner->shutdown(); });
    }
    // Released here unless a render still holds it.
    const auto previous = js_render_.exchange(std::move(held));
    // `previous` is still held here, so a shutdown that this call triggers runs after the bump, as
    // the function returns.
    bump_sources_generation();
}

base::Result<std::shared_ptr<js_render::JsRender>> PublishEngine::must_js_render() const {
    auto pool = js_render_.load();
    if (!pool) return base::err::fail("js render not initialize");
    return pool;
}

void PublishEngine::set_preview_render_semaphore(std::shared_ptr<base::async::Semaphore> semaphore) {
    preview_render_semaphore_.store(std::move(semaphore));
}

void PublishEngine::set_parse_error_html(std::optional<std::string> html) {
    // No text is stored as null and an empty text as a pointer to "", so parse_error_html can tell
    // "no report" from an empty report.
    parse_error_html_.store(html ? std::make_shared<const std::string>(std::move(*html)) : nullptr);
    bump_sources_generation();
}

std::optional<std::string> PublishEngine::parse_error_html() const {
    const auto html = parse_error_html_.load();
    if (!html) return std::nullopt;
    return *html;
}

std::shared_ptr<render::code_highlight::CodeHighlightEngine> PublishEngine::code_highlight_engine(
    const std::function<std::shared_ptr<render::code_highlight::CodeHighlightEngine>()>& make) const {
    // The first caller's `make` decides the engine and concurrent callers wait for it; later
    // `make` arguments are ignored. A null result is kept too, but if `make` throws, the next call
    // tries again.
    std::call_once(code_highlight_engine_.once, [&] { code_highlight_engine_.value = make(); });
    return code_highlight_engine_.value;
}

void PublishEngine::set_formula_renderer(render::math_svg::FormulaRenderer renderer) {
    formula_renderer_.set(std::make_shared<const render::math_svg::FormulaRenderer>(std::move(renderer)));
    bump_sources_generation();
}

std::shared_ptr<render::math_svg::MathSvgEngine> PublishEngine::math_svg_engine(
    const std::function<std::shared_ptr<render::math_svg::MathSvgEngine>()>& make) const {
    std::call_once(math_svg_engine_.once, [&] { math_svg_engine_.value = make(); });
    return math_svg_engine_.value;
}

}  // namespace vantle_publish_core::engine
