#include <filesystem>
#include <string_view>

#include "base/log/log.hpp"
#include "serve/content_type.hpp"
#include "static_dirs/static_dirs.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/serve/site_server.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/preview_http.hpp"

namespace vantle_publish::serve {

namespace {

namespace http = base::http;
namespace preview_http = vantle_publish_core::preview_http;
using Engine = vantle_publish_core::engine::PublishEngine;

// The content-type correction of the asset folders, with the theme's asset source folder (asked of
// the engine's render extensions for every answer) as the base.
std::shared_ptr<http::Handler> set_header_for_engine(std::shared_ptr<http::Handler> inner,
                                                     std::shared_ptr<const Engine> engine, std::string mount) {
    auto base_folder = [engine = std::move(engine)]() -> std::optional<fs::path> {
        auto extensions = engine->extensions();
        if (!extensions) return std::nullopt;
        auto folder = (*extensions)->theme_assets_dir();
        if (!folder) return std::nullopt;
        return fs::path(*folder);
    };
    return correct_content_type(std::move(inner), std::move(base_folder), std::move(mount));
}

// The mount path itself with its "/" ("/assets/"): the folder chain sees it as "/", so each
// folder answers with its own index.
class MountRoot final : public http::Handler {
public:
    explicit MountRoot(std::shared_ptr<http::Handler> folders) : folders_(std::move(folders)) {}
    http::Admission admit(const http::RequestHead& head) override { return folders_->admit(head); }
    void handle(http::Request request, http::Responder responder) override {
        request.path_params.emplace_back("path", "/");
        folders_->handle(std::move(request), std::move(responder));
    }

private:
    std::shared_ptr<http::Handler> folders_;
};

// "" for a prefix of nothing but "/", else "/" and the prefix without its surrounding "/".
std::string base_path(std::string_view prefix) {
    while (prefix.starts_with('/')) prefix.remove_prefix(1);
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    return prefix.empty() ? std::string() : "/" + std::string(prefix);
}

}  // namespace

base::Result<std::shared_ptr<http::Handler>> build_preview_router(
    std::shared_ptr<publish_runtime::PublishRuntime> runtime, const ServeArgs& args, base::async::Runtime& io) {
    const std::shared_ptr<Engine> engine = runtime->engine();
    runtime.reset();
    auto theme_dir = args.get_theme_dir();
    if (!theme_dir) return std::unexpected(std::move(theme_dir.error()));
    auto assets_dist_dir = args.get_assets_dist_dir();
    if (!assets_dist_dir) return std::unexpected(std::move(assets_dist_dir.error()));
    base::log::info(kLogTarget, "assets dir: {}", assets_dist_dir->string());
    auto extend_assets_dir = args.get_extend_assets_dir();
    if (!extend_assets_dir) return std::unexpected(std::move(extend_assets_dir.error()));

    std::vector<fs::path> dirs{*assets_dist_dir, *theme_dir / "assets"};
    if (args.is_theme_dev()) dirs.push_back(*theme_dir / "dist" / "assets");
    std::error_code ec;
    if (fs::is_directory(*extend_assets_dir, ec)) dirs.push_back(*extend_assets_dir);

    const std::string base = base_path(args.base_prefix);
    const std::string mount = base + "/assets";
    auto folders = std::make_shared<http::SiteRouter>(static_dirs::StaticDirs(std::move(dirs)).into_router());
    // The export's private server carries the crawl's connections only: its pages render where
    // their requests arrive.
    const auto pages = args.env_is_export ? vantle_publish_core::render::page_http::RenderPlace::ArrivingThread
                                          : vantle_publish_core::render::page_http::RenderPlace::BlockingPool;
    http::SiteRouter router = preview_http::PreviewServer::router(engine, base, io, pages);
    auto assets = set_header_for_engine(std::move(folders), engine, mount);
    router.get(mount + "/", std::make_shared<MountRoot>(assets));
    router.get(mount + "/{*path}", std::move(assets));
    router.fallback(
        preview_http::PreviewHandlers::from_engine(engine, io, engine->publish_version()).not_found_or_index);
    return std::make_shared<http::SiteRouter>(std::move(router));
}

}  // namespace vantle_publish::serve
