/*
 * Builds the JSON post view of one workspace file. Cheap checks come first: the path is trimmed,
 * kept inside the folder and tested for a regular file before the costly index is prepared. The
 * file is then turned into a logical path under the content root, which is the key for finding the
 * post and its URL in the index. The runtime behind the index belongs to the request and is let go
 * on the pool at its end.
 */
#include "workspace/meta.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/text/white_space.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vantle_publish/serve/content_file.hpp"
#include "vantle_publish/serve/prepare.hpp"
#include "vantle_publish_core/render/context.hpp"

namespace vnkn_serve::workspace::meta {

namespace fs = std::filesystem;

namespace {

// The file inside `root` once "." and ".." are resolved, without touching the file system.
std::optional<fs::path> join_inside(const fs::path& root, std::string_view rel) {
    const fs::path base = root.lexically_normal();
    const fs::path joined = (base / fs::path(rel)).lexically_normal();
    // Compared component by component, so a sibling with the same beginning is not taken for the
    // root: with root "/w", "a/../b.md" gives "b.md" and passes, while "../w2/x" gives "../w2/x"
    // and is refused.
    const fs::path inside = joined.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    return joined;
}

// Gives preparation and look-up failures one code, "meta", with the whole cause chain as the
// message.
WorkspaceError meta_error(const base::Error& error) { return {"meta", error.display_chain()}; }

// Lets the request's runtime go on the blocking pool when the request ends: it holds a whole
// index, and the answer need not wait until its memory is freed.
struct ReleasedOnPool {
    ReleasedOnPool(base::async::Runtime& io_, std::shared_ptr<vantle_publish::publish_runtime::PublishRuntime> held)
        : io(io_), runtime(std::move(held)) {}
    // Not copyable, so one holder alone hands its share to the pool.
    ReleasedOnPool(const ReleasedOnPool&) = delete;
    ReleasedOnPool& operator=(const ReleasedOnPool&) = delete;
    ~ReleasedOnPool() {
        // The share moves into the posted task, which leaves this member empty; if it is the last
        // one, the index is freed on the pool thread. The task is mutable because the reset
        // changes its capture.
        if (runtime) io.post_blocking([gone = std::move(runtime)]() mutable { gone.reset(); });
    }

    // Held by reference, so the runtime must outlive this object.
    base::async::Runtime& io;
    std::shared_ptr<vantle_publish::publish_runtime::PublishRuntime> runtime;
};

}  // namespace

base::async::Task<WorkspaceResult<base::json::Value>> file_meta(const ManagerServices& services,
                                                                const WorkspaceSession& session, std::string path) {
    const std::string_view rel = rel_path::without_leading_slashes(base::text::trim(path));
    if (rel.empty()) co_return std::unexpected(WorkspaceError{"path_invalid", "empty path"});
    const std::string rel_text(rel);

    const auto& host = *session.host;
    auto file = join_inside(host.work_dir(), rel_text);
    std::error_code ec;
    // The error_code form makes a failed look at the file count as "not a regular file" instead of
    // throwing.
    if (!file || !fs::is_regular_file(*file, ec)) {
        co_return std::unexpected(WorkspaceError{"not_found", fmt::format("file not found: {}", rel_text)});
    }

    // The runtime serves this request's two lookups alone; its settings' language is filled from
    // the project file where the preparation starts.
    auto runtime = co_await vantle_publish::serve::prepare_publish_runtime_with(
        services.io, host.serve_args(), vantle_publish::serve::PrepareMode::IndexOnly,
        vantle_publish::storage::fs_sync::IndexUse::Lookups, vantle_publish::serve::DefaultLang::FromProject);
    if (!runtime) co_return std::unexpected(meta_error(runtime.error()));
    // Declared before the index reference and the post, so it is destroyed after them, and each
    // return from here on releases the runtime through it.
    const ReleasedOnPool held{services.io, std::move(*runtime)};
    // The hook may be unset; when set, it runs before the look-ups.
    if (services.equip_engine) services.equip_engine(*held.runtime->engine());

    const fs::path& root = held.runtime->content_root();
    auto absolute = vantle_publish::serve::resolve_content_file(*file, root);
    if (!absolute) co_return std::unexpected(meta_error(absolute.error()));
    auto logical = vantle_publish::serve::logical_path_under_root(*absolute, root);
    if (!logical) co_return std::unexpected(meta_error(logical.error()));
    const auto& index = *held.runtime->index();
    auto post = index.find_by_path(*logical);
    if (!post) {
        co_return std::unexpected(WorkspaceError{
            "meta",
            fmt::format("post not in content index: `{}` (missing, ignored path, or parse skipped)", *logical)});
    }
    // A post without a URL in the index still gets a view, with an empty URL.
    std::string url = index.get_post_url(post->logical_path).value_or("");
    auto view = vantle_publish_core::render::context::PostView::from_post(*post, std::move(url));
    co_return vantle_publish_core::render::context::to_json_value(view);
}

}  // namespace vnkn_serve::workspace::meta
