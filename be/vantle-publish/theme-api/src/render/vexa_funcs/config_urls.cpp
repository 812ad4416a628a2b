/*
 * Answers theme calls for configuration values and for URLs under the site's base prefix or its
 * CDN prefix. The two configuration functions share one lookup in the "__config" argument and
 * differ only in what they make of a missing key. The two URL functions lock the engine to read a
 * prefix from its site and expand "~/" by the same rule.
 */
#include "vantle_publish_core/render/vexa_funcs/config_urls.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "base/json/form.hpp"
#include "render/vexa_funcs/func_support.hpp"
#include "tpls/vexa/args.hpp"
#include "vantle_publish_core/site.hpp"
#include "vexa/context.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace {

namespace form = base::json::form;
using base::json::Value;

struct AssetBaseUrlArgs {
    std::optional<std::string> url;
};

const form::Record<AssetBaseUrlArgs>& form_record(std::type_identity<AssetBaseUrlArgs>) {
    static const form::Record<AssetBaseUrlArgs> record{"AssetBaseUrlArgs",
                                                       {form::optional<&AssetBaseUrlArgs::url>("url")}};
    return record;
}

// An empty url stays empty, "~/..." gets `prefix` for its "~", anything else is kept.
std::string rooted(std::string_view prefix, const std::string& url) {
    // Only the "~" is cut, so its slash joins the two parts: prefix "/blog" and "~/a.css" give
    // "/blog/a.css". A lone "~" or "~name" is returned as it is.
    if (url.size() >= 2 && url.starts_with("~/")) return std::string(prefix) + url.substr(1);
    return url;
}

}  // namespace

// Has three outcomes that callers must tell apart: an error for a bad key or no "__config",
// nullptr for a key that is not there, or a pointer to the value found, which is not a copy.
base::Result<const Value*> get_local_cfg(const ::vexa::Args& args) {
    const Value* key = args.get("key");
    if (!key || !key->is_string()) return base::err::fail("invalid parameter: key");
    const Value* config = args.get("__config");
    if (!config) return base::err::fail("not found __config context");
    const std::string& name = key->as_string();
    if (name.find('/') == std::string::npos) {
        return config->is_object() ? config->find(name) : nullptr;
    }
    // A name with a slash is a path into nested values. Leading slashes are folded into one, so
    // "site/title" and "//site/title" both look up "/site/title".
    const std::size_t first = name.find_first_not_of('/');
    const std::string steps = first == std::string::npos ? std::string() : name.substr(first);
    return ::vexa::resolve_pointer(*config, "/" + steps);
}

::vexa::Result<Value> FuncLocalCfg::call(const ::vexa::Args& args) const {
    auto found = get_local_cfg(args);
    if (!found) return ::vexa::fail(lead_in(": ", found.error()));
    // The test is on the pointer, not on the value, so a found false or empty string wins over
    // "default".
    if (*found) return **found;
    if (const Value* fallback = args.get("default")) return *fallback;
    // "key" can be dereferenced here because get_local_cfg has already failed for a missing or
    // non-string one.
    return ::vexa::fail(::vexa::Error("not found config, key: " + args.get("key")->as_string()));
}

::vexa::Result<Value> FuncLocalCfgExist::call(const ::vexa::Args& args) const {
    auto found = get_local_cfg(args);
    if (!found) return ::vexa::fail(lead_in("failed to get local config: ", found.error()));
    return Value(*found != nullptr);
}

::vexa::Result<Value> FuncBaseUrl::call(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    const std::string prefix = (*engine)->site()->base_prefix;
    const Value* url = args.get("url");
    if (!url || !url->is_string()) return Value(prefix);
    return Value(rooted(prefix, url->as_string()));
}

::vexa::Result<Value> FuncAssetBaseUrl::call(const ::vexa::Args& args) const {
    auto read = tpls::vexa::deserialize_vexa_args<AssetBaseUrlArgs>(args);
    if (!read) return ::vexa::fail(lead_in("parse arguments failed: ", read.error()));
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    // Trailing slashes go because "~/..." brings its own: "/cdn//" becomes "/cdn", and "~/a.js"
    // then gives "/cdn/a.js". A prefix of slashes alone becomes empty.
    std::string base = (*engine)->site()->cdn_prefix;
    while (base.ends_with('/')) base.pop_back();
    if (!read->url) return Value(base);
    return Value(rooted(base, *read->url));
}

}  // namespace vantle_publish_core::render::vexa_funcs
