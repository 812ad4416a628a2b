#pragma once
// The state the toolkit's template functions share for one loaded template set, and the
// template side's file access: paths relative to a template, look-up by path ending, and
// text reads from the local folder, the embedded source and the template folder in turn.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/embed/embed.hpp"
#include "base/err/error.hpp"
#include "tpls/manifest.hpp"
#include "tpls/text/custom_context.hpp"

namespace tpls::shared_context {

struct SharedContext {
    text::CustomContext custom;
    // The canonical template folder.
    std::string tpl_dir;
    std::optional<manifest::ImageManifest> img_manifest;
    std::optional<manifest::AssetsManifest> assets_manifest;

    // `path` resolved lexically under `base` ("/" when absent), never above the root, with
    // no leading "/": ("../data/menu.json", "/blog") gives "data/menu.json".
    static std::string path_dedot(std::string_view path, std::optional<std::string_view> base);

    // A file whose path ends with `suffix`: below `data_dir` at a folder boundary (relative
    // to it), else the first name of `data_embed` ending with it.
    std::optional<std::string> find_path_by_suffix(std::string_view suffix) const;

    // Candidates name one file, the preferred first; each source is tried with all of them
    // before the next: `data_dir` (a read failure of an existing entry ends the search),
    // `data_embed`, then the template folder (`read_text_degrade`). A candidate names a file
    // beneath its folder ("/" at its start ignored); links are followed only while they stay
    // beneath it, and one that leads out fails as a read ("the path leads out of its folder").
    base::Result<std::string> read_text(std::span<const std::string> candidates) const;
    // The template folder alone; "not found file: [..]" when no candidate can be read.
    base::Result<std::string> read_text_degrade(std::span<const std::string> candidates) const;

    // Loads both manifests from the root of `source` (before the context is shared).
    base::Result<void> update_assets(const base::embed::Embed& source);
};

// The list in its debug form: ["a", "b"].
std::string candidates_debug(std::span<const std::string> candidates);

}  // namespace tpls::shared_context
