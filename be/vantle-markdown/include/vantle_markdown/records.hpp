#pragma once
// Records a render fills: link metadata, link labels, recorded links, the metadata of a note
// and its headings.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "md_parser/event.hpp"

namespace vantle_markdown {

// Destination, reference label and title of a link; an empty text is stored as absent.
//
// Identity is by key: the id when there is one, else the destination when there is one, else
// the title. Two records are the same exactly when their keys are of the same sort and equal,
// and the hash covers that key, so sets behave the same whatever their hash state.
class LinkMeta {
public:
    LinkMeta() = default;
    LinkMeta(std::string_view destination, std::string_view title, std::string_view id = {});

    const std::optional<std::string>& destination() const noexcept { return destination_; }
    const std::optional<std::string>& id() const noexcept { return id_; }
    const std::optional<std::string>& title() const noexcept { return title_; }

    LinkMeta with_destination(std::string_view destination) const;
    LinkMeta with_id(std::string_view id) const;

    std::size_t hash() const noexcept;
    friend bool operator==(const LinkMeta& a, const LinkMeta& b) noexcept;

private:
    std::optional<std::string> destination_;
    std::optional<std::string> id_;
    std::optional<std::string> title_;
};

// What kind of link was seen, with its metadata shared.
class LinkLabel {
public:
    enum class Kind : std::uint8_t { Unlabelled, Heading, Inline, Reference, Shortcut };

    static LinkLabel unlabelled() { return LinkLabel(Kind::Unlabelled, nullptr); }
    static LinkLabel of(Kind kind, LinkMeta meta) {
        return LinkLabel(kind, std::make_shared<const LinkMeta>(std::move(meta)));
    }
    // A heading of the rendered note: its id as destination, its text as title.
    static LinkLabel heading(std::string_view id, std::string_view text) {
        return of(Kind::Heading, LinkMeta(id, text));
    }
    // Inline, full and shortcut references (also when answered by the broken-link callback)
    // keep their metadata; every other kind is unlabelled.
    static LinkLabel create(md_parser::LinkType link_type, std::string_view destination, std::string_view title,
                            std::string_view id);

    Kind kind() const noexcept { return kind_; }
    // Null for Unlabelled.
    const std::shared_ptr<const LinkMeta>& meta() const noexcept { return meta_; }

    std::size_t hash() const noexcept;
    friend bool operator==(const LinkLabel& a, const LinkLabel& b) noexcept;

private:
    LinkLabel(Kind kind, std::shared_ptr<const LinkMeta> meta) : kind_(kind), meta_(std::move(meta)) {}
    Kind kind_;
    std::shared_ptr<const LinkMeta> meta_;
};

// One recorded link.
class MdLink {
public:
    struct FootnoteDefinition {
        std::shared_ptr<const LinkMeta> meta;  // id: the footnote label
    };
    struct Link {
        LinkLabel label;
    };
    struct Image {
        LinkLabel label;
    };
    using Variant = std::variant<FootnoteDefinition, Link, Image>;

    MdLink(Variant v) : v_(std::move(v)) {}
    const Variant& variant() const noexcept { return v_; }

    std::size_t hash() const noexcept;
    friend bool operator==(const MdLink& a, const MdLink& b) noexcept;

private:
    Variant v_;
};

struct LinkMetaHash {
    std::size_t operator()(const LinkMeta& m) const noexcept { return m.hash(); }
};
struct MdLinkHash {
    std::size_t operator()(const MdLink& l) const noexcept { return l.hash(); }
};

// A class (".name", no value) or a key=value pair of an attribute group.
using AttrPair = std::pair<std::string, std::optional<std::string>>;
struct AttrPairHash {
    std::size_t operator()(const AttrPair& p) const noexcept;
};

// Metadata gathered by one render. Visiting order of the sets is unspecified.
struct MdMeta {
    std::unordered_set<std::string> tags;
    std::unordered_set<AttrPair, AttrPairHash> attrs;
    std::unordered_set<MdLink, MdLinkHash> links;
    std::unordered_set<LinkMeta, LinkMetaHash> ref_defs;
};

// One heading of a rendered note.
struct HeadingMeta {
    std::size_t level = 1;  // 1 for h1 up to 7
    std::string id;         // anchor id; empty when none was found
    std::string text;       // text content, taken before anchors are added
    friend bool operator==(const HeadingMeta&, const HeadingMeta&) = default;
};

}  // namespace vantle_markdown
