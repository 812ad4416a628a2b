#pragma once
// The script API object `vantle` of every render VM. The object holds only the name of its
// engine (the site's work-directory path); each call looks the engine and the request's page
// data up by that name, builds the argument map a template function takes, and calls the
// function that templates use too.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "tpls/shared_context.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vexa/vexa.hpp"

struct JSContext;
class JSObject;

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::js_render::vantle {

// The error of this layer; scripts see only its outermost message.
using VantleError = base::Error;
template <class T>
using VantleResult = std::expected<T, VantleError>;

// Registers under `name`, replacing the entry of that name in place, else appending. The
// registries keep the engine and the cache weakly: a closed site's engine can go.
void register_engine(const std::string& name, const std::shared_ptr<engine::PublishEngine>& engine);
void register_context_cache(const std::string& name, const std::shared_ptr<JsRenderContextCache>& cache);
// The live entry registered under `name`, if any.
std::shared_ptr<engine::PublishEngine> get_engine(std::string_view name);
std::shared_ptr<JsRenderContextCache> find_context_cache(std::string_view name);
// "engine not found: {name}".
VantleError must_engine(std::string_view name);

// The members of the object `value`, then the page data stored for `request_id` in the cache
// registered under `engine_name` (which wins over members of the same key), then
// `__request_id`. Anything but an object fails with "failed to convert args to HashMap: {}".
VantleResult<vexa::Args> build_input_args(std::string_view engine_name, const std::string& request_id,
                                          const base::json::Value& value);

// The template error's own text, without its causes.
VantleError map_vexa_error(const vexa::Error& error);

// The host side of the methods. Each takes the request id and the script's argument value;
// the optional ones take an empty argument map when the script gave no value.
class VantleApi {
public:
    // Registers the engine and the cache under the engine's work-directory path.
    static VantleApi create(const std::shared_ptr<engine::PublishEngine>& engine,
                            const std::shared_ptr<JsRenderContextCache>& cache);

    const std::string& engine_name() const { return engine_name_; }

    // The shared template context of the engine's live template set; "shared_context not found".
    VantleResult<std::shared_ptr<const tpls::shared_context::SharedContext>> get_shared_context() const;

    using Optional = std::optional<base::json::Value>;
    VantleResult<base::json::Value> assets(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> data(const std::string& id, const base::json::Value& value) const;
    static std::string markdown_to_html(std::string_view markdown);
    VantleResult<base::json::Value> base_url(const std::string& id, const Optional& value) const;
    VantleResult<base::json::Value> asset_base_url(const std::string& id, const Optional& value) const;
    VantleResult<base::json::Value> posts(const std::string& id, const Optional& value) const;
    VantleResult<base::json::Value> post_neighbors(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> post_resources(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> posts_resources(const std::string& id, const Optional& value) const;
    VantleResult<base::json::Value> posts_tag_list(const std::string& id, const Optional& value) const;
    VantleResult<base::json::Value> posts_directory_list(const std::string& id, const Optional& value) const;
    VantleResult<base::json::Value> post_meta(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> post_detail(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> has_post(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> nav_indicator(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> nav_path(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> nav_tree(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> media_remote(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> media_dimension(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> page_query(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> config(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> has_config(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> media(const std::string& id, const base::json::Value& value) const;
    VantleResult<base::json::Value> env(const std::string& id, const base::json::Value& value) const;
    VantleResult<std::string> lang() const;

private:
    explicit VantleApi(std::string engine_name) : engine_name_(std::move(engine_name)) {}
    std::string engine_name_;
};

// Installs `api` as the global `vantle` of the VM whose global object is entered.
base::Result<void> install_vantle(JSContext* cx, JSObject* global, VantleApi api);

}  // namespace vantle_publish_core::js_render::vantle
