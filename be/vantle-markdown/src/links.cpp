/*
 * Resolves links while Markdown events pass and later turns what it noted into anchor attributes.
 * LinkStep either records links as metadata or rewrites their destinations, asking the inner link
 * handler where needed. Raw targets, paths and failures travel inside the link title behind
 * markers, which the marking functions decode from a tree or an attribute list. A link that is
 * both stamped and broken has the stamp in front, so the link data must be decoded before the
 * broken-link mark can be seen.
 */
#include "links.hpp"

#include <charconv>

#include "base/html/attr_list.hpp"
#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "base/urlencode/urlencode.hpp"
#include "log_target.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_markdown/headings.hpp"

namespace vantle_markdown {
namespace {

using inner_link::InnerLinkResolveError;
using md_parser::CowStr;
using md_parser::Event;
using md_parser::EventKind;
using md_parser::LinkType;
using md_parser::TagKind;

const base::html::Selector& anchors() {
    static const auto s = base::html::Selector::fixed("a");
    return s;
}

// "{...}" groups (non-empty, no "}" inside) percent-encoded, the braces dropped.
std::string encode_braced(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // An opening brace without a closing one ends the loop, and the text from there on is kept
        // as written. The group runs to the first closing brace, so in "{a{b}" the encoded part is
        // "a{b".
        const std::size_t open = text.find('{', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        // An empty "{}" stays in the output. The opening brace is copied and the scan resumes at
        // the closing one, which the next copy picks up.
        if (close == open + 1) {
            out.append(text.substr(pos, close - pos));
            pos = close;
            continue;
        }
        out.append(text.substr(pos, open - pos));
        out += base::urlencode::urlencode_strict(text.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

// A decimal length followed by ":" and that many bytes.
std::optional<std::string_view> read_counted(std::string_view& rest) {
    // Takes one value off the front: "3:abc0:x" yields "abc" and leaves "0:x". On failure the view
    // may already have moved past the colon, so the caller must give up and not read on from it.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = rest.substr(0, colon);
    // from_chars accepts no plus sign, so one is dropped here first.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // Rejects a length too large for size_t as well as one with other characters after the digits,
    // such as "3x".
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    rest.remove_prefix(colon + 1);
    if (length > rest.size()) return std::nullopt;
    // Refuses a length that would cut a UTF-8 character in two: a following byte of the form
    // 10xxxxxx belongs to the character before it. A length of 1 in front of the bytes C3 A9 fails
    // for this reason.
    if (length < rest.size() && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) return std::nullopt;
    std::string_view value = rest.substr(0, length);
    rest.remove_prefix(length);
    return value;
}

std::string first_line(std::string_view message) {
    const std::size_t nl = message.find('\n');
    // Without a newline the count is npos and the whole message is taken; a trailing carriage
    // return is dropped only when it was part of a line break.
    std::string_view line = message.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

std::string style_property(std::string_view declaration) {
    // "Color : red" gives "color". A declaration without a colon is taken whole.
    return base::text::ascii_lowercase(base::text::trim(declaration.substr(0, declaration.find(':'))));
}

}  // namespace

bool is_absolute_or_scheme_link(std::string_view text) {
    // No prefix holds white space, so trimming the start is enough; a visible ASCII first byte,
    // as most links have, starts no white space.
    const auto first = text.empty() ? 0 : static_cast<unsigned char>(text.front());
    const std::string_view t = first > ' ' && first < 0x80 ? text : base::text::trim_start(text);
    if (t.empty()) return false;
    // The comparison is case-sensitive, and a path with a single leading slash does not count as
    // absolute, so the handler still gets to see it.
    switch (t.front()) {
        case 'h': return t.starts_with("http://") || t.starts_with("https://");
        case 'm': return t.starts_with("mailto:");
        case 't': return t.starts_with("tel:");
        case '/': return t.starts_with("//");
        default: return false;
    }
}

bool is_skip_vnk_link_attrs(std::string_view raw_target) {
    const std::string_view t = base::text::trim(raw_target);
    return t.empty() || t.starts_with('#') || is_absolute_or_scheme_link(t);
}

namespace {

// A destination the resolution leaves as written.
CommonLinkResolution unchanged(std::string_view destination) {
    base::log::debug(log_target, "link convert: {} -> [SKIP]", destination);
    return {};
}

// The resolution of a destination into `result`, with the title and path to go with it; the
// title only counts when the destination changes.
CommonLinkResolution settle(std::string_view destination, std::string&& result, std::optional<std::string>&& title,
                            std::optional<std::string>&& path) {
    if (result == destination) {
        CommonLinkResolution r = unchanged(destination);
        // The path is kept even though the link stays as it is, because marked_link_start puts it
        // in the stamp.
        r.path = std::move(path);
        return r;
    }
    base::log::debug(log_target, "common link resolved: {} -> {}", destination, result);
    return CommonLinkResolution{std::move(result), std::move(title), std::move(path)};
}

// "#" and the slug of what follows the leading hashes.
std::string heading_link(std::string_view text) {
    const std::size_t hashes = text.find_first_not_of('#');
    // For "##Intro" the slug is made from "Intro"; text of hashes alone is slugified as an empty
    // string.
    std::string link = slugify(hashes == std::string_view::npos ? std::string_view() : text.substr(hashes));
    link.insert(link.begin(), '#');
    return link;
}

// The resolution of a destination with braced parts or a heading link: out of line, as few
// links have either.
[[gnu::cold, gnu::noinline]] std::expected<CommonLinkResolution, InnerLinkResolveError> resolve_rewritten(
    std::string_view destination, const InnerLinkHandler* handler) {
    // Without braces, the destination is a heading link.
    if (destination.find('{') == std::string_view::npos)
        return settle(destination, heading_link(destination), std::nullopt, std::nullopt);
    // Encoding comes before the heading check, so "#{a b}" is slugified from its encoded form.
    std::string result = encode_braced(destination);
    if (result.starts_with('#')) return settle(destination, heading_link(result), std::nullopt, std::nullopt);
    if (is_absolute_or_scheme_link(result) || handler == nullptr || !*handler)
        return settle(destination, std::move(result), std::nullopt, std::nullopt);
    // The handler sees the encoded text here, not the destination as written. If it has no answer,
    // the encoded text still replaces the original.
    auto answer = (*handler)(result);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!*answer) return settle(destination, std::move(result), std::nullopt, std::nullopt);
    return settle(destination, std::move((*answer)->url), std::move((*answer)->title), std::move((*answer)->path));
}

// `common_link_resolve`, told whether the destination is an absolute or scheme link.
std::expected<CommonLinkResolution, InnerLinkResolveError> resolve_common(std::string_view destination,
                                                                          const InnerLinkHandler* handler,
                                                                          bool absolute) {
    if (destination.starts_with('#') || destination.find('{') != std::string_view::npos) [[unlikely]]
        return resolve_rewritten(destination, handler);
    // A handler pointer may also lead to an empty handler, so both are checked before the call.
    if (absolute || handler == nullptr || !*handler) return unchanged(destination);
    auto answer = (*handler)(destination);
    if (!answer) [[unlikely]]
        return std::unexpected(std::move(answer.error()));
    if (!*answer) return unchanged(destination);
    return settle(destination, std::move((*answer)->url), std::move((*answer)->title), std::move((*answer)->path));
}

}  // namespace

std::expected<CommonLinkResolution, InnerLinkResolveError> common_link_resolve(std::string_view destination,
                                                                               const InnerLinkHandler* handler) {
    return resolve_common(destination, handler, is_absolute_or_scheme_link(destination));
}

std::expected<std::optional<InnerLinkResolution>, InnerLinkResolveError> inner_link_resolve(
    std::string_view target, const InnerLinkHandler* handler, bool strict) {
    // Strict turns a missing handler or a missing answer into an error, while otherwise both give
    // an empty result. An error from the handler itself is passed on in either mode.
    if (handler == nullptr || !*handler) {
        if (strict)
            return std::unexpected(InnerLinkResolveError::unresolved(target, "inner link handler not registered"));
        return std::nullopt;
    }
    auto answer = (*handler)(target);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!*answer) {
        if (strict) {
            return std::unexpected(InnerLinkResolveError::unresolved(target, "wiki inner link could not be resolved"));
        }
        return std::nullopt;
    }
    InnerLinkResolution resolution = std::move(**answer);
    if (!resolution.title) {
        // The fallback title is the part after the last slash with each trailing ".md" removed:
        // "docs/guide.md" gives "guide", and "a.md.md" gives "a".
        std::string_view name = target.substr(target.rfind('/') == std::string_view::npos ? 0 : target.rfind('/') + 1);
        while (name.ends_with(".md")) name.remove_suffix(3);
        resolution.title = std::string(name);
    }
    base::log::debug(log_target, "inner link resolved: [[{}]] => {}", target, resolution.url);
    return resolution;
}

void stamp_vnk_link_meta(std::string& title, std::string_view raw_target, const std::optional<std::string>& path) {
    std::string_view path_text = path ? std::string_view(*path) : std::string_view();
    while (path_text.starts_with('/')) path_text.remove_prefix(1);
    // The layout is marker, counted target, counted path, then the old title. Target "a/b" with
    // path "/docs/a/b.md" gives "3:a/b11:docs/a/b.md" after the marker. Byte counts let both texts
    // contain colons or digits without escaping; read_counted is the matching reader, so the two
    // must change together.
    std::string stamped(link_meta_marker);
    stamped += std::to_string(raw_target.size());
    stamped += ':';
    stamped += raw_target;
    stamped += std::to_string(path_text.size());
    stamped += ':';
    stamped += path_text;
    stamped += title;
    title = std::move(stamped);
}

void apply_soft_fail_link_mark(LinkType& link_type, std::string& destination, std::string& title,
                               const InnerLinkResolveError& error) {
    link_type = LinkType::Inline;
    // The cleared string still counts as a new destination in set_link, so the old target does not
    // survive in the tag.
    destination.clear();
    std::string line = first_line(error.format_message());
    if (line.empty()) line = "broken inner link";
    // Replaces the title the author wrote; the message takes its place.
    title = std::string(broken_link_marker) + line;
}

namespace {

// An anchor's attributes in the Dom.
class DomAttrs {
public:
    // This class and ListAttrs offer the same three calls, so the marking templates below work on
    // a tree and on a plain attribute list alike.
    DomAttrs(base::html::Dom& dom, base::html::NodeId element) : dom_(dom), element_(element) {}
    std::optional<std::string_view> get(std::string_view name) const { return dom_.attr(element_, name); }
    void set(std::string_view name, std::string value) { set_attr(dom_, element_, name, std::move(value)); }
    void remove(std::string_view name) { dom_.remove_attr(element_, name); }

private:
    base::html::Dom& dom_;
    base::html::NodeId element_;
};

// An anchor's attributes about to be written.
class ListAttrs {
public:
    explicit ListAttrs(std::vector<base::html::Attribute>& list) : list_(list) {}
    std::optional<std::string_view> get(std::string_view name) const { return base::html::find_attr(list_, name); }
    void set(std::string_view name, std::string value) {
        base::html::set_attr(list_, {base::html::AttrNamespace::None, std::string(name), std::move(value)});
    }
    void remove(std::string_view name) { base::html::remove_attr(list_, name); }

private:
    std::vector<base::html::Attribute>& list_;
};

template <class Attrs>
void mark_link_meta(Attrs& a) {
    const auto title = a.get("title");
    if (!title || !title->starts_with(link_meta_marker)) return;
    std::string_view rest = title->substr(link_meta_marker.size());
    auto raw = read_counted(rest);
    // Nothing has been written yet, so a stamp that cannot be read leaves the anchor's attributes
    // untouched.
    if (!raw) return;
    auto path = read_counted(rest);
    if (!path) return;
    // Copied before the first set, because these views point into the title attribute, and
    // changing attributes may move or free that text.
    std::string raw_text(*raw), path_text(*path), author_title(rest);
    a.set("data-vnk-raw", std::move(raw_text));
    if (!path_text.empty()) a.set("data-vnk-path", std::move(path_text));
    // What remains after the two counted values is the title from before the stamp. If it was
    // empty, the attribute goes away altogether and no marker text is left to show.
    if (author_title.empty()) {
        a.remove("title");
    } else {
        a.set("title", std::move(author_title));
    }
}

template <class Attrs>
void mark_soft_failed_link(Attrs& a) {
    const auto title = a.get("title");
    if (!title || !title->starts_with(broken_link_marker)) return;
    // A copy, as the title attribute is overwritten further down.
    std::string message(title->substr(broken_link_marker.size()));

    std::string style;
    std::string_view old_style = a.get("style").value_or("");
    // Each round moves one past a semicolon or past the end, which ends the loop. The two
    // properties set below are left out while the others keep their order: "color:red;
    // text-decoration:none" becomes "color:red; text-decoration:underline dashed;
    // text-underline-offset:2px".
    for (std::size_t pos = 0; pos <= old_style.size();) {
        std::size_t semi = old_style.find(';', pos);
        if (semi == std::string_view::npos) semi = old_style.size();
        const std::string_view decl = base::text::trim(old_style.substr(pos, semi - pos));
        pos = semi + 1;
        if (decl.empty()) continue;
        const std::string property = style_property(decl);
        if (property == "text-decoration" || property == "text-underline-offset") continue;
        if (!style.empty()) style += "; ";
        style += decl;
    }
    for (std::string_view decl : {"text-decoration:underline dashed", "text-underline-offset:2px"}) {
        if (!style.empty()) style += "; ";
        style += decl;
    }
    a.set("style", std::move(style));

    std::string cls;
    // Remembers whether the class is already there, so it is not added twice. The other words keep
    // their order, with white space reduced to single spaces.
    bool present = false;
    for (auto word : base::text::split_white_space(a.get("class").value_or(""))) {
        if (word == "vnk-inner-link-broken") present = true;
        if (!cls.empty()) cls += ' ';
        cls += word;
    }
    if (!present) cls += cls.empty() ? "vnk-inner-link-broken" : " vnk-inner-link-broken";
    a.set("class", std::move(cls));
    a.set("title", std::move(message));
    a.set("data-vnk-broken-inner-link", "1");
    // Removed and not left empty, since an empty href would still be a link to the current page.
    a.remove("href");
}

}  // namespace

void mark_vnk_link_attrs(base::html::Dom& dom) {
    for (auto element : anchors().select(dom, dom.root())) {
        DomAttrs a(dom, element);
        mark_link_meta(a);
    }
}

void mark_soft_failed_inner_links(base::html::Dom& dom) {
    for (auto element : anchors().select(dom, dom.root())) {
        DomAttrs a(dom, element);
        mark_soft_failed_link(a);
    }
}

void mark_vnk_link_attrs(std::vector<base::html::Attribute>& attrs) {
    ListAttrs a(attrs);
    mark_link_meta(a);
}

void mark_soft_failed_inner_link(std::vector<base::html::Attribute>& attrs) {
    ListAttrs a(attrs);
    mark_soft_failed_link(a);
}

void LinkStep::tag_start(Event& event) {
    switch (event.tag.kind) {
        case TagKind::CodeBlock: in_code_block_ = true; return;
        case TagKind::FootnoteDefinition:
        case TagKind::Image:
            // When metadata is collected, links are recorded as written and the handler is not
            // asked, so their events stay unchanged.
            if (options_.collects_meta()) record_meta(event);
            return;
        case TagKind::Link:
            if (options_.collects_meta()) {
                record_meta(event);
            } else {
                link_start(event);
            }
            return;
        default: return;
    }
}

void LinkStep::tag_end(const Event& event) {
    if (event.tag.kind == TagKind::CodeBlock) in_code_block_ = false;
    if (event.tag.kind == TagKind::Link) {
        // Both parts of the wiki state end with the link. Text still waiting here, because the
        // link had no text event, must not reach the next one.
        in_wiki_link_ = false;
        if (wiki_text_) wiki_text_.reset();
    }
}

void LinkStep::record_meta(const Event& event) {
    const auto& t = event.tag;
    if (t.kind == TagKind::FootnoteDefinition) {
        options_.meta.links.insert(
            MdLink(MdLink::FootnoteDefinition{std::make_shared<const LinkMeta>(LinkMeta({}, {}, t.label().view()))}));
    } else if (t.kind == TagKind::Image) {
        options_.meta.links.insert(MdLink(
            MdLink::Image{LinkLabel::create(t.link_type, t.dest_url().view(), t.title().view(), t.id().view())}));
    } else {
        options_.meta.links.insert(
            MdLink(MdLink::Link{LinkLabel::create(t.link_type, t.dest_url().view(), t.title().view(), t.id().view())}));
    }
}

void LinkStep::give_wiki_text(Event& event) {
    event.text = given(std::move(*wiki_text_));
    // Only the first text event of the link takes the resolved title; later ones in the same link
    // pass unchanged. The caller must have checked that a text is waiting.
    wiki_text_.reset();
}

namespace {

const InnerLinkHandler* handler_of(const MdRenderOptions& options) {
    return options.inner_link_handler ? &options.inner_link_handler : nullptr;
}

}  // namespace

void LinkStep::set_link(md_parser::Tag& tag, LinkType link_type, std::optional<std::string>&& destination,
                        std::optional<std::string>&& title) {
    tag.link_type = link_type;
    // An absent value leaves the field alone, and an equal one is not stored again. An empty
    // string is a real change, which soft failure relies on.
    if (destination && tag.dest_url().view() != *destination) tag.payload().dest_url = given(std::move(*destination));
    if (title && tag.title().view() != *title) tag.payload().title = given(std::move(*title));
}

CowStr LinkStep::given(std::string&& text) {
    return CowStr(std::string_view(given_texts_.emplace_back(std::move(text))));
}

void LinkStep::link_start(Event& event) {
    md_parser::Tag& tag = event.tag;
    if (tag.link_type == LinkType::WikiLink || tag.link_type == LinkType::WikiLinkWithText) [[unlikely]] {
        wiki_link_start(event);
        return;
    }
    const std::string_view raw = tag.dest_url().view();
    // Most links are absolute and without braces: the resolution leaves them as written, and
    // they take no stamp.
    const bool absolute = is_absolute_or_scheme_link(raw);
    // Braces rule out the shortcut, as even an absolute destination with braces has to be encoded.
    if (absolute && raw.find('{') == std::string_view::npos) {
        base::log::debug(log_target, "link convert: {} -> [SKIP]", raw);
        return;
    }
    auto resolved = resolve_common(raw, handler_of(options_), absolute);
    // An empty target, a "#heading" or an absolute link takes no stamp, so with stamping on these
    // still go the short way unless resolution failed.
    if (!resolved || (options_.stamp_link_meta && !is_skip_vnk_link_attrs(raw))) [[unlikely]] {
        marked_link_start(event, std::move(resolved));
        return;
    }
    // With no title from the resolution, the author's title stays in the tag.
    set_link(tag, tag.link_type, std::move(resolved->destination), std::move(resolved->title));
}

void LinkStep::marked_link_start(Event& event, std::expected<CommonLinkResolution, InnerLinkResolveError>&& resolved) {
    md_parser::Tag& tag = event.tag;
    // The destination as written: it stays in the tag until the new one is set at the end.
    const std::string_view raw = tag.dest_url().view();
    const bool stamped = options_.stamp_link_meta && !is_skip_vnk_link_attrs(raw);
    LinkType link_type = tag.link_type;
    std::optional<std::string> destination;
    std::optional<std::string> title;
    if (resolved) {
        destination = std::move(resolved->destination);
        title = std::move(resolved->title);
        if (stamped) {
            // The stamp goes in front of a title, so the author's own is copied in when the
            // resolution brings none. Otherwise set_link would replace it with the bare stamp, and
            // mark_link_meta could not restore it.
            if (!title) title = tag.title().str();
            stamp_vnk_link_meta(*title, raw, resolved->path);
        }
    } else if (options_.soft_fail_inner_links) {
        apply_soft_fail_link_mark(link_type, destination.emplace(), title.emplace(), resolved.error());
        if (stamped) stamp_vnk_link_meta(*title, raw, std::nullopt);
    } else {
        // In hard mode the event is left as it was and the error waits in failed(); a later
        // failure replaces it.
        failed_ = std::move(resolved.error());
        return;
    }
    set_link(tag, link_type, std::move(destination), std::move(title));
}

void LinkStep::wiki_link_start(Event& event) {
    md_parser::Tag& tag = event.tag;
    // The destination as written: it stays in the tag until the new one is set at the end.
    const std::string_view raw = tag.dest_url().view();
    std::optional<std::string> destination;
    std::optional<std::string> title;
    LinkType link_type = tag.link_type;
    // Being strict, a wiki link without a handler or an answer comes back as an error, and so is
    // marked as broken or reported.
    auto resolved = inner_link_resolve(raw, handler_of(options_), true);
    if (resolved && *resolved) {
        destination = std::move((*resolved)->url);
        link_type = LinkType::Inline;
        // The handler's title does not become the title attribute. The stamp goes before the
        // author's title, and without stamping that title is left alone.
        if (options_.stamp_link_meta) stamp_vnk_link_meta(title.emplace(tag.title().str()), raw, (*resolved)->path);
        in_wiki_link_ = true;
        resolved_wiki_links_.push_back(event.range.start);
        // Only a link without text of its own borrows the title, which inner_link_resolve has
        // filled in by now. The tag still holds its old type at this point, because set_link runs
        // last.
        if (tag.link_type == LinkType::WikiLink) wiki_text_ = (*resolved)->title;
    } else if (!resolved) {
        if (options_.soft_fail_inner_links) {
            apply_soft_fail_link_mark(link_type, destination.emplace(), title.emplace(), resolved.error());
            // No path is known for a failed link, so the stamp carries a path of length 0 and
            // mark_link_meta adds no path attribute.
            if (options_.stamp_link_meta) stamp_vnk_link_meta(*title, raw, std::nullopt);
        } else {
            failed_ = std::move(resolved.error());
            return;
        }
    } else {
        return;
    }
    set_link(tag, link_type, std::move(destination), std::move(title));
}

}  // namespace vantle_markdown
