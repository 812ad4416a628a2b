/*
 * Rewrites the links and images in a post's DOM. Links that start with "#" are matched to the
 * anchors of headings, and other local links are normalised, with "~/" standing for the site's
 * base prefix. Images get the attributes found by the media lookup or, if external, those for lazy
 * loading. Both passes gather their changes in a pending list and write them after the walk, so
 * the DOM does not change under the selection or under the string views taken from it.
 */
#include "render/post_fs_dom.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/text/slug.hpp"
#include "base/text/white_space.hpp"
#include "base/url/url.hpp"
#include "base/urlencode/urlencode.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_markdown/extend/img.hpp"
#include "vantle_publish_core/render/media_vexa.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::post_fs_dom {

namespace {

using base::html::Dom;
using base::html::NodeId;
using base::html::Selector;
using vantle_markdown::hash_str;

constexpr std::string_view kTarget = "vantle_publish_core::render::post_fs_dom";
// Links are normalised as if they sat at the root of this origin, which never reaches the output.
constexpr std::string_view kDummyOrigin = "http://vantle.invalid";
// Passed as the size of each external image, whatever its real one.
constexpr std::uint64_t kExternalWidth = 640;
constexpr std::uint64_t kExternalHeight = 360;

const Selector& sel_link() {
    static const Selector s = Selector::fixed("a[href]");
    return s;
}
const Selector& sel_heading() {
    static const Selector s = Selector::fixed("h1, h2, h3, h4, h5, h6, h7");
    return s;
}
const Selector& sel_anchor() {
    static const Selector s = Selector::fixed("a.heading-anchor");
    return s;
}
const Selector& sel_img() {
    static const Selector s = Selector::fixed("img[src]");
    return s;
}

// A heading is known by its text and by its slug, so a link may be written in either form.
struct TextHashes {
    std::uint64_t text;
    std::uint64_t slug;
};

// Looks at all depths, and a text node of white space alone counts too. A link around nothing but
// an image has none, and process_post_links passes it over.
bool has_text_node(const Dom& dom, NodeId element) {
    for (NodeId n : dom.descendants(element)) {
        if (dom.is_text(n)) return true;
    }
    return false;
}

bool is_left_alone(std::string_view href) {
    const std::string_view t = base::text::trim(href);
    return t.empty() || t.starts_with("//") || t.starts_with("http://") || t.starts_with("https://") ||
           t.starts_with("mailto:") || t.starts_with("data:");
}

// Maps the href of each heading anchor to the hashes of its heading. Headings without text are
// left out, and if two anchors share an href the later one wins.
std::unordered_map<std::string, TextHashes> heading_table(const Dom& dom) {
    std::unordered_map<std::string, TextHashes> table;
    for (NodeId heading : sel_heading().select(dom, dom.root())) {
        for (NodeId anchor : sel_anchor().select(dom, heading)) {
            auto href = dom.attr(anchor, "href");
            if (!href) continue;
            const std::string text = vantle_markdown::inner_text(dom, heading);
            if (text.empty()) continue;
            table.insert_or_assign(std::string(*href), TextHashes{hash_str(text), hash_str(base::text::slugify(text))});
        }
    }
    return table;
}

// Compares the link's text and slug with those of each heading; one equal pair of the four is
// enough. "#My%20Part" decodes to "My Part" and so finds the heading of that text. The result is
// the anchor's own href, not the link's spelling.
std::optional<std::string> anchor_target(std::string_view href,
                                         const std::unordered_map<std::string, TextHashes>& table) {
    // rest is a view into this string, so it has to stay alive and unchanged until both hashes are
    // taken.
    std::string decoded = base::urlencode::urldecode(href);
    const auto first = decoded.find_first_not_of('#');
    const std::string_view rest =
        first == std::string::npos ? std::string_view() : std::string_view(decoded).substr(first);
    const std::uint64_t text = hash_str(rest);
    const std::uint64_t slug = hash_str(base::text::slugify(rest));
    for (const auto& [anchor_href, hashes] : table) {
        if (hashes.text == text || hashes.text == slug || hashes.slug == text || hashes.slug == slug)
            return anchor_href;
    }
    return std::nullopt;
}

// With the prefix "/blog", "~/a.md" becomes "/blog/a.md" before it is parsed; a repeated "~/"
// counts once. An href that cannot be parsed is logged and gives nullopt, and the link keeps its
// old target.
std::optional<std::string> normalized_href(std::string_view href, std::string_view base_prefix) {
    std::string target;
    if (href.starts_with("~/")) {
        while (href.starts_with("~/")) href.remove_prefix(2);
        target.append(base_prefix).push_back('/');
    }
    target.append(href);
    const std::string_view sep = target.starts_with('/') ? "" : "/";
    std::string text(kDummyOrigin);
    text.append(sep).append(target);
    auto url = base::url::Url::parse(text);
    if (!url) {
        base::log::error(kTarget, "parser link href failed: {}", url.error().display_chain());
        return std::nullopt;
    }
    std::string out = url->href();
    // The slash added for parsing goes with the origin, so "a.md" comes back as "a.md" and not as
    // "/a.md".
    out.erase(0, kDummyOrigin.size() + sep.size());
    return out;
}

}  // namespace

void process_post_links(Dom& dom, std::string_view base_prefix) {
    const auto table = heading_table(dom);
    std::vector<std::pair<NodeId, std::string>> pending;
    for (NodeId link : sel_link().select(dom, dom.root())) {
        if (!has_text_node(dom, link)) continue;
        const std::string_view href = *dom.attr(link, "href");
        // A fragment without a matching heading keeps its href. It must not reach the normalising
        // below, which is meant for paths.
        if (href.starts_with('#')) {
            if (auto target = anchor_target(href, table)) pending.emplace_back(link, std::move(*target));
            continue;
        }
        if (is_left_alone(href)) continue;
        if (auto target = normalized_href(href, base_prefix)) pending.emplace_back(link, std::move(*target));
    }
    for (auto& [link, href] : pending) {
        if (dom.contains(link) && dom.is_element(link)) vantle_markdown::set_attr(dom, link, "href", std::move(href));
    }
}

void process_post_images(Dom& dom, std::string_view post_path, const render::RenderSite& engine,
                         const util::ContentOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t img_total = 0;
    std::uint64_t local_img = 0;
    std::vector<std::pair<NodeId, media_vexa::ImageAttrs>> pending;
    for (NodeId img : sel_img().select(dom, dom.root())) {
        const std::string src(*dom.attr(img, "src"));
        ++img_total;
        if (media_vexa::is_external_src(src)) {
            // With lazy loading off, an external image is counted in the total but left as it is.
            if (!options.lazy_img) continue;
            media_vexa::ImageAttrs attrs;
            vantle_markdown::extend::img::update_image_lazy_load_attrs(attrs, kExternalWidth, kExternalHeight, src);
            pending.emplace_back(img, std::move(attrs));
            continue;
        }
        ++local_img;
        // No replacement means the image keeps its attributes; it still counts as local in the log
        // line.
        if (auto attrs = media_vexa::media_replacement(engine, src, post_path, options)) {
            pending.emplace_back(img, std::move(*attrs));
        }
    }
    for (auto& [img, attrs] : pending) {
        if (!dom.contains(img) || !dom.is_element(img)) continue;
        for (auto& [name, value] : attrs) vantle_markdown::set_attr(dom, img, name, std::move(value));
    }
    // The time includes writing the attributes. A post without images logs nothing.
    if (img_total > 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        base::log::event(base::log::Level::Debug, kTarget, "post.process_img.done",
                         {{"post", post_path},
                          {"img_total", img_total},
                          {"local_img", local_img},
                          {"elapsed_ms", static_cast<std::uint64_t>(elapsed.count())}});
    }
}

void apply_fs_post_dom(Dom& dom, const render::RenderSite& engine, std::string_view post_path,
                       const util::ContentOptions& options) {
    // Copied because process_post_links takes a view, which this string keeps valid whatever
    // becomes of the object site() returned.
    const std::string base_prefix = engine.site()->base_prefix;
    process_post_links(dom, base_prefix);
    process_post_images(dom, post_path, engine, options);
}

}  // namespace vantle_publish_core::render::post_fs_dom
