/*
 * Builds the readable text of view errors: display picks the wording for the error held, and for
 * relative links it hands over to the report, which prints one line for each hit.
 */
#include "vantle_publish_core/render/error.hpp"

namespace vantle_publish_core::render::error {
namespace {

constexpr std::string_view kHint =
    "hint: static export requires absolute href (`/...`). Unresolved `[[...]]` inner links often stay relative when "
    "title or path suffix matches multiple posts \u2014 use an explicit link such as `[[./faq/]]` or "
    "`[[section/docs/faq/faq]]`.";

}  // namespace

std::string RelativeLinkHit::format_line() const {
    // An empty link text is shown as "-", so the hit for an image link, say, is still readable.
    return "  - href=`" + href + "` text=\"" + (link_text.empty() ? "-" : link_text) + "\"";
}

std::string RelativeLinkReport::format_message() const {
    std::string out = "relative link not allowed on page `" + page_url + "`";
    // The source and post template lines appear only when those values are set; the template line
    // is always printed.
    if (source_md) out += "\nsource: `" + *source_md + "`";
    out += "\ntemplate: `" + template_ + "`";
    if (post_template) out += "\npost_template: `" + *post_template + "`";
    out += "\nfound " + std::to_string(hits.size()) + " relative link(s):";
    for (const auto& hit : hits) out += "\n" + hit.format_line();
    out += "\n\n";
    out += kHint;
    return out;
}

std::string ViewError::display() const {
    // The visitor must accept every alternative of the variant, so a new error kind needs an
    // overload here before this compiles.
    struct Visitor {
        std::string operator()(const PageNotFound& e) const { return "resource not found: " + e.detail; }
        std::string operator()(const TplEngineNotSetup&) const { return "template engine not initialize"; }
        std::string operator()(const JsRenderNotSetup&) const { return "js render not initialize"; }
        std::string operator()(const RelativeLinkNotAllowed& e) const { return e.report.format_message(); }
    };
    return std::visit(Visitor{}, v_);
}

}  // namespace vantle_publish_core::render::error
