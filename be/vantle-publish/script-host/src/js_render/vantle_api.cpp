/*
 * Implements the host side of the script object `vantle` by passing each call on to the function
 * that templates use. A call finds its engine by the name stored in `VantleApi`, merges the
 * script's value with the page data of the request into one argument map, and runs the template
 * function on that map. Template errors are reduced to their text on the way back, while errors of
 * the media host pass as they are. `create` has to run first, since it registers the engine and
 * the cache that later calls look up. The order of engine lookup and argument building differs
 * between methods and decides which error a script sees when both would fail.
 */
#include <utility>

#include "base/json/form.hpp"
#include "js_render/vantle.hpp"
#include "tpls/vexa/asset_functions.hpp"
#include "tpls/vexa/filters.hpp"
#include "tpls/vexa/func_data_source.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/render/vexa_funcs/config_urls.hpp"
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"
#include "vantle_publish_core/render/vexa_funcs/nav.hpp"
#include "vantle_publish_core/render/vexa_funcs/neighbors.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_funcs.hpp"
#include "vantle_publish_core/render/vexa_funcs/resources.hpp"
#include "vantle_publish_core/render/vexa_query.hpp"
#include "vexa/builtins/env.hpp"

namespace vantle_publish_core::js_render::vantle {

namespace {

using base::json::Value;
namespace funcs = render::vexa_funcs;

// Returns a bare `std::unexpected`, which converts to a result of any value type, so every
// function here can use it.
std::unexpected<VantleError> fail(VantleError error) { return std::unexpected(std::move(error)); }

// The engine, or "engine not found: {}".
VantleResult<std::shared_ptr<engine::PublishEngine>> engine_of(const std::string& name) {
    // The shared pointer keeps the engine alive for the rest of the call, even if its site is
    // closed meanwhile.
    if (auto engine = get_engine(name)) return engine;
    return fail(must_engine(name));
}

// Turns a template function's result into this layer's result: the value is moved through and the
// error goes through `map_vexa_error`.
VantleResult<Value> from_vexa(vexa::Result<Value> out) {
    if (!out) return fail(map_vexa_error(out.error()));
    return std::move(*out);
}

// Engine first, then the argument map (none when the script gave no value), then `F` made
// for the engine.
template <class F>
VantleResult<Value> call_with_engine(const std::string& name, const std::string& id, const Value* value) {
    auto engine = engine_of(name);
    if (!engine) return fail(std::move(engine.error()));
    vexa::Args args;
    // Without a value the map stays completely empty: neither page data nor `__request_id` is
    // added. So `posts("r1")` runs with no arguments, while `posts("r1", {})` gets the page data
    // stored for `r1` and `__request_id` set to `r1`.
    if (value) {
        auto built = build_input_args(name, id, *value);
        if (!built) return fail(std::move(built.error()));
        args = std::move(*built);
    }
    return from_vexa(F(*engine).call(args));
}

// The argument map first, then the engine: the order of the promise methods' work.
template <class F>
VantleResult<Value> call_args_first(const std::string& name, const std::string& id, const Value& value) {
    // With a value that is no object and an engine that is gone, this reports the failed
    // conversion, where `call_with_engine` reports "engine not found".
    auto args = build_input_args(name, id, value);
    if (!args) return fail(std::move(args.error()));
    auto engine = engine_of(name);
    if (!engine) return fail(std::move(engine.error()));
    return from_vexa(F(*engine).call(*args));
}

// The same for a media host operation, whose errors pass unchanged.
template <class Op>
VantleResult<Value> call_media(const std::shared_ptr<engine::PublishEngine>& engine, const vexa::Args& args, Op op) {
    // The host is asked for on every call, and failing to get it ends the call before `op` runs.
    auto host = engine->js_media_host();
    if (!host) return fail(std::move(host.error()));
    return op(**host, args);
}

}  // namespace

VantleResult<vexa::Args> build_input_args(std::string_view engine_name, const std::string& request_id,
                                          const Value& value) {
    if (!value.is_object()) {
        // The conversion is run only to get its failure text for the message; the fallback wording
        // covers the case that it accepts the value after all.
        auto refused = base::json::form::from_value<base::json::Object>(value);
        return fail(
            VantleError("failed to convert args to HashMap: " +
                        (refused ? std::string("expected a map") : base::json::form::failure_text(refused.error()))));
    }
    // A copy, since the caller's value is const. With a value of `{"page": 1, "size": 5}` and
    // stored data `{"page": 3}`, the map ends as page 3, size 5 and `__request_id`.
    base::json::Object merged = value.as_object();
    if (const auto cache = find_context_cache(engine_name)) {
        // No cache, no entry for the request and an entry holding a null pointer are all normal:
        // the script's own members are then used alone.
        if (const auto stored = cache->get(request_id); stored && *stored)
            for (const auto& [key, entry] : **stored) merged.insert_or_assign(key, entry);
    }
    // Set last, so neither the script nor the page data can replace the request id that template
    // functions see.
    merged.insert_or_assign("__request_id", Value(request_id));
    vexa::Args args;
    args.reserve(merged.size());
    // The entries can be moved out because `merged` is a local copy that is not read again.
    for (auto& [key, entry] : merged) args.set(key, std::move(entry));
    return args;
}

VantleError map_vexa_error(const vexa::Error& error) { return VantleError(error.to_string()); }

VantleApi VantleApi::create(const std::shared_ptr<engine::PublishEngine>& engine,
                            const std::shared_ptr<JsRenderContextCache>& cache) {
    const auto site = engine->site();
    std::string name = site ? site->work_dir : std::string();
    // Engine and cache go under the same name, because a single call looks up both with it. The
    // returned object holds neither of them, only the name.
    register_engine(name, engine);
    register_context_cache(name, cache);
    return VantleApi(std::move(name));
}

VantleResult<std::shared_ptr<const tpls::shared_context::SharedContext>> VantleApi::get_shared_context() const {
    auto engine = engine_of(engine_name_);
    if (!engine) return fail(std::move(engine.error()));
    // Read from the engine on each call instead of being kept, so the next call sees a new
    // template set. A missing holder and a holder without a context give the same error.
    const auto holder = (*engine)->template_holder();
    auto context = holder ? holder->shared_context() : nullptr;
    if (!context) return fail(VantleError("shared_context not found"));
    return context;
}

VantleResult<Value> VantleApi::assets(const std::string& id, const Value& value) const {
    // The context is fetched before the arguments are built, so a missing engine or context is
    // reported ahead of a bad value. The template function needs only the context, not the engine.
    auto context = get_shared_context();
    if (!context) return fail(std::move(context.error()));
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    return from_vexa(tpls::vexa::FuncAssets(*context).call(*args));
}

VantleResult<Value> VantleApi::data(const std::string& id, const Value& value) const {
    auto context = get_shared_context();
    if (!context) return fail(std::move(context.error()));
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    return from_vexa(tpls::vexa::FuncDataSource(*context).call(*args));
}

// Needs neither engine nor request, hence static: the text goes straight to the converter and no
// error can be returned.
std::string VantleApi::markdown_to_html(std::string_view markdown) {
    return tpls::vexa::FuncMarkdownHtml::to_html(markdown);
}

VantleResult<Value> VantleApi::base_url(const std::string& id, const Optional& value) const {
    // A null pointer stands for "the script gave no value" in `call_with_engine`; a given value is
    // passed by address, without a copy. The other methods with an optional value do the same.
    return call_with_engine<funcs::FuncBaseUrl>(engine_name_, id, value ? &*value : nullptr);
}

VantleResult<Value> VantleApi::asset_base_url(const std::string& id, const Optional& value) const {
    return call_with_engine<funcs::FuncAssetBaseUrl>(engine_name_, id, value ? &*value : nullptr);
}

VantleResult<Value> VantleApi::posts(const std::string& id, const Optional& value) const {
    return call_with_engine<funcs::FuncPosts>(engine_name_, id, value ? &*value : nullptr);
}

VantleResult<Value> VantleApi::post_neighbors(const std::string& id, const Value& value) const {
    return call_with_engine<funcs::FuncPostNeighbors>(engine_name_, id, &value);
}

VantleResult<Value> VantleApi::post_resources(const std::string& id, const Value& value) const {
    return call_with_engine<funcs::FuncPostResources>(engine_name_, id, &value);
}

VantleResult<Value> VantleApi::posts_resources(const std::string& id, const Optional& value) const {
    return call_with_engine<funcs::FuncPostsResources>(engine_name_, id, value ? &*value : nullptr);
}

VantleResult<Value> VantleApi::posts_tag_list(const std::string& id, const Optional& value) const {
    return call_with_engine<funcs::FuncPostsTagList>(engine_name_, id, value ? &*value : nullptr);
}

VantleResult<Value> VantleApi::posts_directory_list(const std::string& id, const Optional& value) const {
    return call_with_engine<funcs::FuncPostsDiretoryList>(engine_name_, id, value ? &*value : nullptr);
}

VantleResult<Value> VantleApi::post_meta(const std::string& id, const Value& value) const {
    return call_with_engine<funcs::FuncPostMeta>(engine_name_, id, &value);
}

VantleResult<Value> VantleApi::post_detail(const std::string& id, const Value& value) const {
    // Reached through `promise_method` from scripts, so this runs on the blocking pool and not on
    // the script's thread; the same holds for the `nav_` methods.
    return call_args_first<funcs::FuncPostDetail>(engine_name_, id, value);
}

VantleResult<Value> VantleApi::has_post(const std::string& id, const Value& value) const {
    return call_with_engine<funcs::FuncPostExist>(engine_name_, id, &value);
}

VantleResult<Value> VantleApi::nav_indicator(const std::string& id, const Value& value) const {
    return call_args_first<funcs::FuncNavIndicator>(engine_name_, id, value);
}

VantleResult<Value> VantleApi::nav_path(const std::string& id, const Value& value) const {
    return call_args_first<funcs::FuncNavPath>(engine_name_, id, value);
}

VantleResult<Value> VantleApi::nav_tree(const std::string& id, const Value& value) const {
    return call_args_first<funcs::FuncNavTree>(engine_name_, id, value);
}

VantleResult<Value> VantleApi::media_remote(const std::string& id, const Value& value) const {
    auto engine = engine_of(engine_name_);
    if (!engine) return fail(std::move(engine.error()));
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    // Capturing `engine` by reference is enough, because `call_media` runs the operation before it
    // returns.
    return call_media(*engine, *args, [&](const engine::JsMediaHost& host, const vexa::Args& a) {
        return host.js_media_remote(*engine, a);
    });
}

VantleResult<Value> VantleApi::media_dimension(const std::string& id, const Value& value) const {
    // Unlike `media_remote` and `media`, this builds the arguments first. The engine serves only
    // to reach the media host and is not handed to the operation.
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    auto engine = engine_of(engine_name_);
    if (!engine) return fail(std::move(engine.error()));
    return call_media(*engine, *args,
                      [](const engine::JsMediaHost& host, const vexa::Args& a) { return host.js_media_dimension(a); });
}

VantleResult<Value> VantleApi::media(const std::string& id, const Value& value) const {
    auto engine = engine_of(engine_name_);
    if (!engine) return fail(std::move(engine.error()));
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    return call_media(*engine, *args,
                      [&](const engine::JsMediaHost& host, const vexa::Args& a) { return host.js_media(*engine, a); });
}

// Works on the argument map alone, so it does not fail when the engine is gone; the page data is
// still looked up under the engine's name.
VantleResult<Value> VantleApi::page_query(const std::string& id, const Value& value) const {
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    return from_vexa(render::vexa_query::FuncPageQuery().call(*args));
}

VantleResult<Value> VantleApi::config(const std::string& id, const Value& value) const {
    // The function below takes no engine; the lookup only makes the call fail once the engine is
    // gone.
    auto engine = engine_of(engine_name_);
    if (!engine) return fail(std::move(engine.error()));
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    return from_vexa(funcs::FuncLocalCfg().call(*args));
}

VantleResult<Value> VantleApi::has_config(const std::string& id, const Value& value) const {
    auto engine = engine_of(engine_name_);
    if (!engine) return fail(std::move(engine.error()));
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    // Two kinds of miss are kept apart: a lookup that fails is an error for the script, while one
    // that succeeds with a null pointer means the setting does not exist and gives `false`.
    auto found = funcs::get_local_cfg(*args);
    if (!found) return fail(VantleError("failed to get local config: " + found.error().message()));
    return Value(*found != nullptr);
}

// Like `page_query`, this needs no engine, but the value must still be an object.
VantleResult<Value> VantleApi::env(const std::string& id, const Value& value) const {
    auto args = build_input_args(engine_name_, id, value);
    if (!args) return fail(std::move(args.error()));
    return from_vexa(vexa::builtins::functions::env(*args));
}

VantleResult<std::string> VantleApi::lang() const {
    auto engine = engine_of(engine_name_);
    if (!engine) return fail(std::move(engine.error()));
    // No request is passed, so the answer does not depend on the page being rendered.
    return (*engine)->get_effective_lang_for_request(std::nullopt);
}

}  // namespace vantle_publish_core::js_render::vantle
