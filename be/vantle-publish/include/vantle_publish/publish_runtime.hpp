#pragma once
// One site running on the file system: the publishing engine with the host objects of the
// workspace folder installed, its post index, the settings it was built from, and the records
// the reload jobs keep (the parse-error report, the content cards already copied to the dist
// folder). Shared by reference count; it ends with its last handle. Objects that need to reach
// it back (the index synchroniser, the render extensions) hold it weakly.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

#include "base/err/error.hpp"
#include "tpls/vexa/shared_vexa.hpp"
#include "vantle_publish/serve/parse_error.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/host_runtime.hpp"
#include "vantle_publish_core/memory_index/index.hpp"

namespace vantle_publish::storage::fs_sync {
class FilesystemIndexSync;
}

namespace vantle_publish::publish_runtime {

class PublishRuntime {
public:
    using Engine = vantle_publish_core::engine::PublishEngine;
    using PostIndex = vantle_publish_core::memory_index::index::MemoryPostIndex;
    using IndexSync = storage::fs_sync::FilesystemIndexSync;
    using NameSet = std::set<std::string>;

    // The runtime over an engine and index made for `content_root`; nothing installed yet.
    PublishRuntime(std::shared_ptr<const serve::ServeArgs> serve_args, std::shared_ptr<Engine> engine,
                   std::shared_ptr<PostIndex> index, std::filesystem::path content_root);
    PublishRuntime(const PublishRuntime&) = delete;
    PublishRuntime& operator=(const PublishRuntime&) = delete;

    // The site of `args` assembled: an empty post index, the content reader over the content
    // root, the engine with its site configuration and default page renderer, and the host
    // objects. Fails only when the content root cannot be determined (that error unchanged).
    // Blocking file work on the calling thread.
    static base::Result<std::shared_ptr<PublishRuntime>> from_filesystem(const serve::ServeArgs& args);

    // Fixed for the life of the runtime.
    const std::filesystem::path& content_root() const { return content_root_; }
    const std::shared_ptr<Engine>& engine() const { return engine_; }
    const std::shared_ptr<PostIndex>& index() const { return index_; }
    const std::shared_ptr<const serve::ServeArgs>& serve_args() const { return serve_args_; }

    vantle_publish_core::config::PublishConfigs get_configs() const { return engine_->get_configs(); }
    void update_tpls(tpls::vexa::SharedVexa tpls) const { host_runtime_->apply_tpls(std::move(tpls)); }
    // The pool installed before is shut down once the last render that took it is done.
    void update_js_render(std::shared_ptr<vantle_publish_core::js_render::JsRender> pool) const {
        host_runtime_->apply_js_render(std::move(pool));
    }
    void update_theme_config(vantle_publish_core::config::ThemeConfig theme) const;
    void update_project_config(vantle_publish_core::config::ProjectConfig project) const;

    // The index synchroniser, stored once by the assembly; empty before.
    void init_fs_sync(std::shared_ptr<IndexSync> sync) { fs_sync_.store(std::move(sync)); }
    std::shared_ptr<IndexSync> fs_sync() const { return fs_sync_.load(); }

    // The content cards whose assets are in the dist folder; empty before the first store.
    void update_disted_items(NameSet items) { disted_items_.store(std::make_shared<const NameSet>(std::move(items))); }
    std::shared_ptr<const NameSet> disted_items() const { return disted_items_.load(); }

    // Records (a message) or clears (none) the failure of one kind of reload job and hands the
    // resulting error page, or none, to the engine, all under the record's write lock: the
    // engine always ends up with the page of the latest record.
    void update_parse_error(serve::NotifyJob kind, std::optional<std::string> message);
    // Whether a failure that the error page lists is recorded (a post failure alone is not).
    bool has_error_report() const;

    // The engine's site configuration rebuilt from `args` over this runtime's content root, and
    // the index's URLs rebuilt under its base prefix; rendering writes into the output folders
    // of `args` from then on. The runtime's own settings stay.
    void sync_site_from_serve_args(const serve::ServeArgs& args);
    // The settings the site was last synced from, at first the runtime's own: the output folders
    // rendering writes published media, card assets and cached remote media into.
    std::shared_ptr<const serve::ServeArgs> site_args() const { return site_args_.load(); }

private:
    const std::filesystem::path content_root_;
    const std::shared_ptr<Engine> engine_;
    const std::shared_ptr<vantle_publish_core::host_runtime::PublishHostRuntime> host_runtime_;
    const std::shared_ptr<const serve::ServeArgs> serve_args_;
    const std::shared_ptr<PostIndex> index_;
    std::atomic<std::shared_ptr<IndexSync>> fs_sync_;
    mutable std::shared_mutex parse_error_lock_;
    serve::ParseError parse_error_;
    std::atomic<std::shared_ptr<const NameSet>> disted_items_;
    std::atomic<std::shared_ptr<const serve::ServeArgs>> site_args_;
};

}  // namespace vantle_publish::publish_runtime
