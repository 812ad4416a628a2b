/*
 * Builds link records and defines when two count as the same, for use as keys in hashed
 * containers. Empty text is stored as absent, and identity then rests on the first field present:
 * id, then destination, then title. Labels add their kind to that, and links add their variant
 * alternative. Each hash must read no more than the matching equality compares, or equal records
 * would land in different buckets.
 */
#include "vantle_markdown/records.hpp"

#include <functional>

namespace vantle_markdown {

namespace {

std::optional<std::string> non_empty(std::string_view s) {
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

// Mixing is order-dependent: the seed is shifted and the second value is not, so swapping the
// arguments generally changes the result.
std::size_t combine(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Which field decides identity, and its text.
std::pair<int, const std::optional<std::string>*> identity_key(const std::optional<std::string>& id,
                                                               const std::optional<std::string>& destination,
                                                               const std::optional<std::string>& title) {
    // A present id hides the other fields: id "x" with destination "/a" equals id "x" with
    // destination "/b".
    if (id) return {0, &id};
    if (destination) return {1, &destination};
    return {2, &title};
}

}  // namespace

LinkMeta::LinkMeta(std::string_view destination, std::string_view title, std::string_view id)
    : destination_(non_empty(destination)), id_(non_empty(id)), title_(non_empty(title)) {}

LinkMeta LinkMeta::with_destination(std::string_view destination) const {
    LinkMeta m = *this;
    m.destination_ = non_empty(destination);
    return m;
}

LinkMeta LinkMeta::with_id(std::string_view id) const {
    LinkMeta m = *this;
    // Changes a copy, since a new id changes the hash; empty text clears the id, and identity
    // falls back to the destination.
    m.id_ = non_empty(id);
    return m;
}

std::size_t LinkMeta::hash() const noexcept {
    // Seeds 1 and 2 keep an id "x" apart from a destination "x", mirroring the field number that
    // equality compares.
    if (id_) return combine(1, hash_text(*id_));
    if (destination_) return combine(2, hash_text(*destination_));
    // The title stays out of the hash, so records differing only there collide and equality
    // separates them.
    return 3;
}

bool operator==(const LinkMeta& a, const LinkMeta& b) noexcept {
    auto ka = identity_key(a.id_, a.destination_, a.title_);
    auto kb = identity_key(b.id_, b.destination_, b.title_);
    return ka.first == kb.first && *ka.second == *kb.second;
}

LinkLabel LinkLabel::create(md_parser::LinkType link_type, std::string_view destination, std::string_view title,
                            std::string_view id) {
    using md_parser::LinkType;
    switch (link_type) {
        case LinkType::Inline: return of(Kind::Inline, LinkMeta(destination, title, id));
        case LinkType::Reference:
        case LinkType::ReferenceUnknown: return of(Kind::Reference, LinkMeta(destination, title, id));
        case LinkType::Shortcut:
        case LinkType::ShortcutUnknown: return of(Kind::Shortcut, LinkMeta(destination, title, id));
        // Other link types drop destination, title and id.
        default: return unlabelled();
    }
}

std::size_t LinkLabel::hash() const noexcept {
    return combine(static_cast<std::size_t>(kind_), meta_ ? meta_->hash() : 0);
}

bool operator==(const LinkLabel& a, const LinkLabel& b) noexcept {
    if (a.kind_ != b.kind_) return false;
    // Two labels without metadata are equal; one with and one without are not.
    if (!a.meta_ || !b.meta_) return !a.meta_ && !b.meta_;
    return *a.meta_ == *b.meta_;
}

std::size_t MdLink::hash() const noexcept {
    return std::visit(
        [&](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            // Footnote definitions carry optional metadata directly, while the other alternatives
            // hold a label.
            if constexpr (std::is_same_v<T, FootnoteDefinition>)
                return combine(v_.index(), v.meta ? v.meta->hash() : 0);
            else
                return combine(v_.index(), v.label.hash());
        },
        v_);
}

bool operator==(const MdLink& a, const MdLink& b) noexcept {
    // Once the indexes match, the std::get calls on b below cannot throw, which noexcept depends
    // on.
    if (a.v_.index() != b.v_.index()) return false;
    if (const auto* fa = std::get_if<MdLink::FootnoteDefinition>(&a.v_)) {
        const auto& fb = std::get<MdLink::FootnoteDefinition>(b.v_);
        if (!fa->meta || !fb.meta) return !fa->meta && !fb.meta;
        return *fa->meta == *fb.meta;
    }
    if (const auto* la = std::get_if<MdLink::Link>(&a.v_)) return la->label == std::get<MdLink::Link>(b.v_).label;
    return std::get<MdLink::Image>(a.v_).label == std::get<MdLink::Image>(b.v_).label;
}

std::size_t AttrPairHash::operator()(const AttrPair& p) const noexcept {
    // Wrapping the value's hash lets a missing value (0) differ from a present but empty one.
    return combine(hash_text(p.first), p.second ? combine(1, hash_text(*p.second)) : 0);
}

}  // namespace vantle_markdown
