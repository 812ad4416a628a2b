#pragma once
// A theme's template folder: a file source over it, and its loading into a ready engine with
// the translation markers and root-relative image references of ".html" templates rewritten.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/embed/embed.hpp"
#include "base/err/error.hpp"
#include "tpls/shared_context.hpp"
#include "tpls/text/custom_context.hpp"
#include "vexa/vexa.hpp"

namespace tpls::text {

struct LoadedTpls {
    ::vexa::Vexa vexa;
    std::shared_ptr<const shared_context::SharedContext> shared_context;
};

class LoadTpls {
public:
    virtual ~LoadTpls() = default;
    // Loads every ".html", ".sql", ".svg", ".dcard.yaml" and ".dcard.js" file; manifests come
    // from the root of `assets` when given. A failure registers nothing.
    virtual base::Result<LoadedTpls> load_with_assets(std::optional<CustomContext> custom,
                                                      const base::embed::Embed* assets) const = 0;
};

// `get` answers absent for an absolute path or one with a ".." component.
class TplDirSource final : public base::embed::Folder, public LoadTpls {
public:
    explicit TplDirSource(std::string dir) : Folder(std::move(dir)) {}

    base::Result<LoadedTpls> load_with_assets(std::optional<CustomContext> custom,
                                              const base::embed::Embed* assets) const override;
};

// "\" as "/", a leading "//?/" or "//./" dropped, trailing "/" removed; fails for non-UTF-8.
base::Result<std::string> normalize_path_key(std::string_view path);

// The two rewrites of ".html" templates: translation markers into calls of `t`, then
// "@/" image sources of img tags into calls of `imgsrc`.
std::string rewrite_translate_markers(std::string_view text);
std::string rewrite_image_references(std::string_view text);

}  // namespace tpls::text
