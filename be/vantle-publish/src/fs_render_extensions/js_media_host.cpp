/*
 * Passes the media functions of render scripts on to the template functions of the same purpose
 * and turns their errors into plain ones through `plain`. Two of them work on the engine handed in
 * by the caller, which must not be null, while the dimension lookup gets none and takes it from
 * the runtime.
 */
#include "fs_render_extensions/fs_render_extensions.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/render/media_vexa.hpp"

namespace vantle_publish::fs_render_extensions {

namespace media_vexa = vantle_publish_core::render::media_vexa;

namespace {

// The template error's own message; its causes stay behind.
base::Result<base::json::Value> plain(vexa::Result<base::json::Value> value) {
    if (!value) return base::err::fail(value.error().to_string());
    return std::move(*value);
}

}  // namespace

base::Result<base::json::Value> FsRenderExtensions::js_media_remote(const std::shared_ptr<Site>& engine,
                                                                    const vexa::Args& args) const {
    return plain(media_vexa::media_remote(*engine, args));
}

base::Result<base::json::Value> FsRenderExtensions::js_media(const std::shared_ptr<Site>& engine,
                                                             const vexa::Args& args) const {
    return plain(media_vexa::media(*engine, args));
}

base::Result<base::json::Value> FsRenderExtensions::js_media_dimension(const vexa::Args& args) const {
    auto runtime = runtime_.lock();
    // The locked pointer is held to the end of the call, so the runtime and the engine taken from
    // it stay alive while the function works.
    if (!runtime) return base::err::fail("PublishRuntime not available for media_dimension");
    return plain(media_vexa::media_dimension(*runtime->engine(), args));
}

}  // namespace vantle_publish::fs_render_extensions
