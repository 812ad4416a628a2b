#pragma once
// Wiki links ([[...]]) of a note that resolve to no post.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_publish_core/inner_link.hpp"

namespace vantle_publish::assets_resolver {
class FsAssetResolver;
}

namespace vantle_publish::inner_link_lint {

// One [[...]] of a note: its inner text, line and columns as the post index counts them.
struct WikiLinkHit {
    std::string raw;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t end_column = 0;
};

struct InnerLinkLintIssue {
    std::string raw;
    std::string message;  // the resolver's explanation on one line
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t end_column = 0;
};

// The wiki links of a text in text order, outside code.
std::vector<WikiLinkHit> extract_wiki_links(std::string_view text);

// Nothing when `raw`, written in the note at `logical_path`, resolves through `resolver`; else why not.
std::optional<vantle_publish_core::inner_link::InnerLinkResolveError> check_inner_link(
    const assets_resolver::FsAssetResolver& resolver, std::string_view logical_path, std::string_view raw);

// The links of the note's LF text that do not resolve, in text order.
std::vector<InnerLinkLintIssue> unresolved_links(std::string_view text, std::string_view logical_path,
                                                 const assets_resolver::FsAssetResolver& resolver);

}  // namespace vantle_publish::inner_link_lint
