#pragma once
// The caller's contribution to the template-side context of a loaded template set.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/embed/embed.hpp"
#include "i18n/lang.hpp"

namespace tpls::text {

struct CustomContext {
    // Put before released asset and image paths.
    std::string assets_prefix = "/";
    // Searched first by template-side file access.
    std::optional<std::string> data_dir;
    // Searched second.
    std::shared_ptr<const base::embed::Embed> data_embed;
    // The folder of extension content cards, carried for the card renderer.
    std::optional<std::string> extend_dcard_dir;
    // Hosts the data function may reach although they are not public (loopback, private,
    // link-local, ...): "host" (a name or a numeric address) on ports 80 and 443, or "host:port"
    // ("[v6]:port"); empty: none.
    std::vector<std::string> data_source_allowed_hosts;
    // The listening addresses of the service ("host:port"), which the data function never reaches.
    std::vector<std::string> data_source_refused_addresses;
    // Read by the translation function.
    std::shared_ptr<const ::i18n::lang::LangBundle> lang_bundle;
};

}  // namespace tpls::text
