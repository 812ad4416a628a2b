#pragma once
// The shared handle of one published site: its post index and content reader, fixed at
// construction, and slots that may be replaced while pages are served (settings, host objects,
// configurations, language packs, the template engine, the script renderer, caches). A reader
// always gets a whole old or a whole new value and keeps it while the slot moves on.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/async/semaphore.hpp"
#include "base/cache/cache.hpp"
#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "i18n/lang.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/config_i18n.hpp"
#include "vantle_publish_core/engine_hosts.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/render/formula_renderer.hpp"
#include "vantle_publish_core/render/vexa_funcs/theme_api_site.hpp"
#include "vantle_publish_core/site.hpp"
#include "vantle_publish_core/template_roots.hpp"

namespace vantle_publish_core::index {
class PostIndex;
}
namespace vantle_publish_core::page_renderer {
class PageRenderer;
}
namespace vantle_publish_core::render::code_highlight {
class CodeHighlightEngine;
}
namespace vantle_publish_core::render::math_svg {
class MathSvgEngine;
}
namespace vantle_publish_core::render {
class PostRecords;
class PageCache;
}  // namespace vantle_publish_core::render

namespace vantle_publish_core::engine {

class PublishEngine final : public render::vexa_funcs::ThemeApiSite {
public:
    PublishEngine(std::shared_ptr<index::PostIndex> index, std::shared_ptr<ContentReader> content_reader,
                  std::shared_ptr<const site::SiteConfig> site);
    PublishEngine(const PublishEngine&) = delete;
    PublishEngine& operator=(const PublishEngine&) = delete;

    const std::shared_ptr<index::PostIndex>& index() const override { return index_; }
    const std::shared_ptr<ContentReader>& content_reader() const override { return content_reader_; }

    // ---- Site settings
    std::shared_ptr<const site::SiteConfig> site() const override { return site_.load(); }
    // Stores the settings, bumps the configuration generation, forgets the effective language.
    void replace_site(std::shared_ptr<const site::SiteConfig> site);
    std::string publish_version() const;
    // False only when the site allows it and VANTLE_PRIVATE is exactly "1" (read on every call).
    bool should_apply_default_exclude_tags() const override;

    // ---- Host objects: "<Name> not configured" while empty
    base::Result<std::shared_ptr<AssetResolver>> assets() const override;
    void set_assets(std::shared_ptr<AssetResolver> resolver);
    base::Result<std::shared_ptr<MediaBackend>> media_backend() const override;
    void set_media_backend(std::shared_ptr<MediaBackend> backend);
    base::Result<std::shared_ptr<RenderExtensions>> extensions() const override;
    void set_extensions(std::shared_ptr<RenderExtensions> extensions);
    base::Result<std::shared_ptr<DcardHost>> dcard_host() const override;
    void set_dcard_host(std::shared_ptr<DcardHost> host);
    base::Result<std::shared_ptr<JsMediaHost>> js_media_host() const;
    void set_js_media_host(std::shared_ptr<JsMediaHost> host);
    // Empty until installed.
    std::shared_ptr<page_renderer::PageRenderer> page_renderer() const;
    void set_page_renderer(std::shared_ptr<page_renderer::PageRenderer> renderer);

    // ---- Configuration
    std::shared_ptr<const config::ProjectConfig> project_config() const override { return project_config_.load(); }
    std::shared_ptr<const config::ThemeConfig> theme_config() const { return theme_config_.load(); }
    // Two snapshots, the project's first.
    config::PublishConfigs get_configs() const override;
    // Store, bump the generation, forget the effective language.
    void set_project_config(config::ProjectConfig project);
    void set_theme_config(config::ThemeConfig theme);
    // Adds 1 to the configuration generation and empties the materialised-configuration cache.
    void bump_config_generation();
    std::uint64_t config_generation() const override { return config_generation_.load(); }
    std::shared_ptr<const i18n::lang::LangBundle> lang_bundle() const { return lang_bundle_.load(); }
    // Stores the language packs without bumping; the theme loader bumps when it has applied them.
    void store_lang_bundle(std::shared_ptr<const i18n::lang::LangBundle> bundle);

    // ---- Language of a request and the materialised configuration
    std::string get_effective_lang_for_request(std::optional<std::string_view> lang) const override;
    config_i18n::MaterializeOpts build_materialize_opts(std::optional<std::string_view> lang) const override;
    std::optional<config_i18n::I18nResolveContext> build_i18n_context(std::optional<std::string_view> lang) const;
    // The merged `config` with translations resolved for the request's language, cached per
    // (generation, language); entries of older generations go when a newer one is cached.
    base::json::Object get_materialized_cfg(std::optional<std::string_view> lang) const override;
    // The same object, shared with the cache.
    std::shared_ptr<const base::json::Value> materialized_cfg(std::optional<std::string_view> lang) const override;

    // ---- Templates, scripts and page output
    // Any holder with `try_vexa()` (the toolkit's live engine holder).
    template <class Holder>
        requires(!std::is_convertible_v<Holder, std::shared_ptr<const TemplateHolder>>)
    void set_tpls(Holder holder) {
        set_tpls(std::make_shared<const HolderOf<Holder>>(std::move(holder)));
    }
    void set_tpls(std::shared_ptr<const TemplateHolder> holder) {
        tpls_.store(std::move(holder));
        bump_sources_generation();
    }
    // The current template set; empty while none is stored.
    std::shared_ptr<const TemplateHolder> template_holder() const override { return tpls_.load(); }
    // The current template engine; "template engine not initialize" while no holder is stored.
    base::Result<std::shared_ptr<const vexa::Vexa>> must_te() const override;
    void set_template_roots(TemplateRoots roots);
    std::shared_ptr<const TemplateRoots> template_roots() const { return template_roots_.load(); }
    // Stores the pool. A pool stored before is shut down, then released, once the last render
    // that took it (`must_js_render`) is done: at once on this thread when none holds it, else on
    // the thread of the render that lets it go last. Tasks queued on it are answered first.
    void set_js_render(std::shared_ptr<js_render::JsRender> pool);
    // "js render not initialize" while empty.
    base::Result<std::shared_ptr<js_render::JsRender>> must_js_render() const override;
    void set_preview_render_semaphore(std::shared_ptr<base::async::Semaphore> semaphore);
    std::shared_ptr<base::async::Semaphore> preview_render_semaphore() const {
        return preview_render_semaphore_.load();
    }
    void set_parse_error_html(std::optional<std::string> html);
    std::optional<std::string> parse_error_html() const;

    // ---- Engines of the content pipeline, made on first use
    std::shared_ptr<render::code_highlight::CodeHighlightEngine> code_highlight_engine(
        const std::function<std::shared_ptr<render::code_highlight::CodeHighlightEngine>()>& make) const override;
    std::shared_ptr<render::math_svg::MathSvgEngine> math_svg_engine(
        const std::function<std::shared_ptr<render::math_svg::MathSvgEngine>()>& make) const override;
    // The formula renderer of server-side math; none until the service hands one in (formulas
    // then keep their placeholders).
    std::shared_ptr<const render::math_svg::FormulaRenderer> formula_renderer() const override {
        return formula_renderer_.get();
    }
    void set_formula_renderer(render::math_svg::FormulaRenderer renderer);

    // ---- Post details
    std::uint64_t full_render_count() const override { return full_render_count_.load(); }
    void count_full_render() override { full_render_count_.fetch_add(1); }
    render::vexa_funcs::PostDetailCache& post_detail_cache() const override { return post_detail_cache_; }
    // ---- Listings: the listing function's answers for the index's current generation
    render::vexa_funcs::ListingAnswers& listing_answers() const override { return *listing_answers_; }
    // ---- Pages: the template records of shown posts for the index's current generation
    render::PostRecords& post_records() const { return *post_records_; }
    // The rendered preview pages of the current generations.
    render::PageCache& page_cache() const { return *page_cache_; }

    // ---- Render sources without a generation of their own
    // Adds 1 after any of them changed: the template set, the script renderer, the template roots
    // and host objects (each setter here bumps it), or a file the watcher has applied, except a
    // saved note that the index generation covers. The index and the configuration have their
    // own generations.
    void bump_sources_generation() { sources_generation_.fetch_add(1); }
    std::uint64_t sources_generation() const { return sources_generation_.load(); }

private:
    template <class Holder>
    struct HolderOf final : TemplateHolder {
        explicit HolderOf(Holder h) : holder(std::move(h)) {}
        base::Result<std::shared_ptr<const vexa::Vexa>> try_vexa() const override { return holder.try_vexa(); }
        std::shared_ptr<const tpls::shared_context::SharedContext> shared_context() const override {
            if constexpr (requires { holder.shared_context(); })
                return holder.shared_context();
            else
                return nullptr;
        }
        Holder holder;
    };

    // An optional host object behind a reader-writer lock held only to copy the pointer.
    template <class T>
    class LockedSlot {
    public:
        std::shared_ptr<T> get() const {
            std::shared_lock lock(mutex_);
            return value_;
        }
        void set(std::shared_ptr<T> value) {
            std::unique_lock lock(mutex_);
            value_.swap(value);
            lock.unlock();  // the old object is released outside the lock
        }

    private:
        mutable std::shared_mutex mutex_;
        std::shared_ptr<T> value_;
    };

    template <class T>
    struct OnceCell {
        mutable std::once_flag once;
        mutable std::shared_ptr<T> value;
    };

    struct MaterializedKey {
        std::uint64_t generation;
        std::string lang;
        friend bool operator==(const MaterializedKey&, const MaterializedKey&) = default;
    };
    struct MaterializedKeyHash {
        std::size_t operator()(const MaterializedKey& key) const noexcept;
    };

    void forget_effective_lang() { effective_lang_cache_.store(nullptr); }

    const std::shared_ptr<index::PostIndex> index_;
    const std::shared_ptr<ContentReader> content_reader_;
    std::atomic<std::shared_ptr<const site::SiteConfig>> site_;
    LockedSlot<AssetResolver> assets_;
    LockedSlot<MediaBackend> media_backend_;
    LockedSlot<RenderExtensions> extensions_;
    LockedSlot<DcardHost> dcard_host_;
    LockedSlot<JsMediaHost> js_media_host_;
    std::atomic<std::shared_ptr<const config::ProjectConfig>> project_config_;
    std::atomic<std::shared_ptr<const config::ThemeConfig>> theme_config_;
    std::atomic<std::shared_ptr<const i18n::lang::LangBundle>> lang_bundle_;
    std::atomic<std::uint64_t> config_generation_{0};
    mutable std::shared_mutex materialized_cfg_lock_;
    mutable std::unordered_map<MaterializedKey, std::shared_ptr<const base::json::Value>, MaterializedKeyHash>
        materialized_cfg_cache_;
    std::atomic<std::shared_ptr<const TemplateHolder>> tpls_;
    std::atomic<std::shared_ptr<const TemplateRoots>> template_roots_;
    std::atomic<std::shared_ptr<js_render::JsRender>> js_render_;
    mutable std::atomic<std::shared_ptr<const std::string>> effective_lang_cache_;
    std::atomic<std::shared_ptr<base::async::Semaphore>> preview_render_semaphore_;
    LockedSlot<page_renderer::PageRenderer> page_renderer_;
    std::atomic<std::shared_ptr<const std::string>> parse_error_html_;
    OnceCell<render::code_highlight::CodeHighlightEngine> code_highlight_engine_;
    OnceCell<render::math_svg::MathSvgEngine> math_svg_engine_;
    LockedSlot<const render::math_svg::FormulaRenderer> formula_renderer_;
    std::atomic<std::uint64_t> full_render_count_{0};
    mutable render::vexa_funcs::PostDetailCache post_detail_cache_{
        base::cache::Limits(render::vexa_funcs::kPostDetailCacheEntries)};
    const std::shared_ptr<render::vexa_funcs::ListingAnswers> listing_answers_;
    const std::shared_ptr<render::PostRecords> post_records_;
    const std::shared_ptr<render::PageCache> page_cache_;
    std::atomic<std::uint64_t> sources_generation_{0};
};

}  // namespace vantle_publish_core::engine
