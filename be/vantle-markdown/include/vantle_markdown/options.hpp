#pragma once
// The options record lent to one render, its hooks, and the output of the DOM entry point.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/err/error.hpp"
#include "base/html/dom.hpp"
#include "md_ast/ast.hpp"
#include "md_parser/event.hpp"
#include "vantle_markdown/inner_link.hpp"
#include "vantle_markdown/parser_options.hpp"
#include "vantle_markdown/records.hpp"
#include "vantle_markdown/span_mapper.hpp"

namespace vantle_markdown {

// A resolved wiki-link target.
struct InnerLinkResolution {
    std::string url;
    std::optional<std::string> title;
    std::optional<std::string> path;  // the target document, written as data-vnk-path
};

// Resolves a link target: an error, nothing (not the handler's business) or a resolution.
using InnerLinkHandler =
    std::function<std::expected<std::optional<InnerLinkResolution>, inner_link::InnerLinkResolveError>(
        std::string_view)>;

// A destination and title for a reference whose label has no definition, or nothing.
using BrokenLinkCallback =
    std::function<std::optional<std::pair<std::string, std::string>>(md_parser::LinkType, std::string_view)>;

// The host's pass over the finished document.
class MdHtmlExtend {
public:
    virtual ~MdHtmlExtend() = default;
    virtual base::Result<void> extend_html(base::html::Dom& dom) = 0;
};

struct MdRenderOptions {
    InnerLinkHandler inner_link_handler;      // empty when absent; may be asked twice for a link
    BrokenLinkCallback broken_link_callback;  // empty when absent
    MdMeta meta;                              // filled by the render
    std::unique_ptr<span_mapper::SpanMapper> span_mapper;
    std::optional<std::string> title;  // a first h1 repeating it is dropped
    std::optional<std::vector<std::string>> exclude_tags;
    std::optional<std::vector<std::string>> private_zone_tags;  // used only without exclude_tags
    std::optional<md_ast::ast::MdAst> ast;                      // parsed from the same text with note_extension_options

    bool collect_meta = false;
    bool meta_only = false;
    bool sync_line = false;
    bool sync_hash = false;
    bool sync_span = false;
    bool show_front_matter = false;
    bool soft_fail_inner_links = false;
    bool stamp_link_meta = false;

    bool collects_meta() const noexcept { return collect_meta || meta_only; }
};

struct MdDomOutput {
    base::html::Dom dom;
    std::vector<HeadingMeta> headings;
};

}  // namespace vantle_markdown
