/*
 * Gives themes one post in three ways: its metadata, whether it exists, and its full detail.
 * post_json locks the engine and adds the error lead, while fetch_post_json chooses between the
 * cached full detail and a fresh serialization with the detail flag off. A post that is not found
 * travels as an empty optional, which the call methods turn into null or false.
 */
#include "vantle_publish_core/render/vexa_funcs/post_funcs.hpp"

#include "render/vexa_funcs/func_support.hpp"
#include "render/vexa_funcs/post_lookup.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_detail.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace {

using base::json::Value;

constexpr std::string_view fetch_failed = "fetch post item failed: ";

::vexa::Result<std::optional<Value>> post_json(const std::weak_ptr<render::vexa_funcs::ThemeApiSite>& handle,
                                               const ::vexa::Args& args, bool full) {
    auto engine = lock_engine(handle);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    auto json = fetch_post_json(*engine, args, full);
    if (!json) return ::vexa::fail(lead_in(std::string(fetch_failed), json.error()));
    return std::move(*json);
}

}  // namespace

::vexa::Result<std::optional<Value>> fetch_post_json(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                                     const ::vexa::Args& args, bool full) {
    if (full) {
        auto detail = fetch_post_detail(engine, args);
        if (!detail) return ::vexa::fail(std::move(detail.error()));
        if (!*detail) return std::optional<Value>{};
        // Copies the JSON out of the shared const detail, so the cached object stays unchanged
        // whatever the caller does with its value.
        return std::optional<Value>((*detail)->detail);
    }
    auto post = fetch_post_core(engine, args);
    if (!post) return ::vexa::fail(::vexa::Error::from_base(post.error()));
    if (!*post) return std::optional<Value>{};
    auto extensions = engine->extensions();
    if (!extensions) return ::vexa::fail(::vexa::Error::from_base(extensions.error()));
    const ::vexa::Args copied = args;
    return (*extensions)->serialize_post_for_vexa(engine, *post, false, copied);
}

::vexa::Result<Value> FuncPostMeta::call(const ::vexa::Args& args) const {
    auto json = post_json(engine_, args, false);
    if (!json) return ::vexa::fail(std::move(json.error()));
    return json->value_or(Value());
}

::vexa::Result<Value> FuncPostExist::call(const ::vexa::Args& args) const {
    auto json = post_json(engine_, args, false);
    if (!json) return ::vexa::fail(std::move(json.error()));
    // An error is not reported as false: bad arguments or an unresolved wiki link still fail the
    // call, unless allow_missing is set for the link.
    return Value(json->has_value());
}

::vexa::Result<Value> FuncPostDetail::call(const ::vexa::Args& args) const {
    auto json = post_json(engine_, args, true);
    if (!json) return ::vexa::fail(std::move(json.error()));
    return json->value_or(Value());
}

::vexa::Result<std::shared_ptr<const Value>> FuncPostDetail::call_shared(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    // Goes straight to the cached detail rather than through post_json, which would copy the JSON.
    auto detail = fetch_post_detail(*engine, args);
    if (!detail) return ::vexa::fail(lead_in(std::string(fetch_failed), detail.error()));
    // No post gives a pointer to a null value, not a null pointer, so a successful result can be
    // dereferenced.
    if (!*detail) return std::make_shared<const Value>();
    // The aliasing constructor points at the detail member but shares ownership of the whole
    // CachedPostDetail, so the value stays alive even after the cache drops its entry.
    return std::shared_ptr<const Value>(*detail, &(*detail)->detail);
}

}  // namespace vantle_publish_core::render::vexa_funcs
