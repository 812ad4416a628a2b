/*
 * Template functions that turn asset names into HTML or addresses with the manifests of the shared
 * context. FuncAssets parses its arguments into AssetsArgs through form_record and leaves the rest
 * to assets_html, while the other two read theirs directly with text_arg. The manifests have to be
 * loaded first; without them a lookup ends as not found.
 */
#include "tpls/vexa/asset_functions.hpp"

#include "tpls/vexa/args.hpp"

namespace tpls::vexa {
namespace {

namespace form = base::json::form;
using base::json::Value;

}  // namespace

// The parameter carries no data; its type alone selects this overload. The record is built once,
// on first use.
const form::Record<AssetsArgs>& form_record(std::type_identity<AssetsArgs>) {
    static const form::Record<AssetsArgs> r{"AssetsArgs",
                                            {
                                                form::required<&AssetsArgs::section>("section"),
                                                form::required<&AssetsArgs::type>("type"),
                                                form::optional<&AssetsArgs::cdn>("cdn"),
                                            }};
    return r;
}

::vexa::Result<std::string> assets_html(const shared_context::SharedContext& context, const AssetsArgs& args) {
    // Stays null for a missing manifest and for an unknown section alike, so both end in the same
    // error. This comes before the type check, so with both wrong the section is reported.
    const manifest::Assets* assets = nullptr;
    if (context.assets_manifest) {
        auto it = context.assets_manifest->entrypoints.find(args.section);
        if (it != context.assets_manifest->entrypoints.end()) assets = &it->second;
    }
    if (!assets) return ::vexa::fail(::vexa::Error::msg("not found assets: " + args.section));
    manifest::AssetType type;
    if (args.type == "js") {
        type = manifest::AssetType::Js;
    } else if (args.type == "css") {
        type = manifest::AssetType::Css;
    } else {
        return ::vexa::fail(::vexa::Error::msg("Matching variant not found"));
    }
    return assets->to_html(context, type, args.cdn);
}

::vexa::Result<Value> FuncAssets::call(const ::vexa::Args& args) const {
    auto parsed = deserialize_vexa_args<AssetsArgs>(args);
    if (!parsed)
        return ::vexa::fail(::vexa::Error::chain("parse assets function arguments failed", std::move(parsed.error())));
    auto html = assets_html(*context_, *parsed);
    if (!html) return std::unexpected(std::move(html.error()));
    return Value(std::move(*html));
}

::vexa::Result<Value> FuncAssetsPrefix::call(const ::vexa::Args& args) const {
    auto cdn = text_arg(args, "cdn");
    // An empty "cdn" counts as not given and yields the configured prefix.
    if (cdn && !cdn->empty()) return Value(*cdn);
    return Value(context_->custom.assets_prefix);
}

::vexa::Result<Value> FuncImgSrc::call(const ::vexa::Args& args) const {
    if (args.size() == 0) return ::vexa::fail(::vexa::Error::msg("invalid parameter: file"));
    auto cdn = text_arg(args, "cdn");
    auto file = text_arg(args, "file");
    if (!file) return ::vexa::fail(::vexa::Error::msg("invalid parameter: file"));
    const std::string* lang = text_arg(args, "__lang");
    // Without a language the lookup gets no value at all, which differs from an empty one.
    std::optional<std::string_view> lang_view;
    if (lang) lang_view = *lang;
    const std::string* released = context_->img_manifest ? context_->img_manifest->get(*file, lang_view) : nullptr;
    if (!released) return ::vexa::fail(::vexa::Error::msg("not found img asset: " + std::string(*file)));
    // The prefix and the released name are joined with no slash between them: "/cdn" and "/a.png"
    // give "/cdn/a.png", so one of the two has to bring it.
    std::string out(cdn && !cdn->empty() ? *cdn : context_->custom.assets_prefix);
    out += *released;
    return Value(std::move(out));
}

}  // namespace tpls::vexa
