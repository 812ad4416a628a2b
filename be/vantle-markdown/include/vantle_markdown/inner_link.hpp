#pragma once
// The error of wiki-link resolution and its user text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_markdown::inner_link {

enum class InnerLinkMatchKind : std::uint8_t { Slug, Title, PathSuffix };

// "slug", "title (case-insensitive)", "path suffix".
std::string_view display(InnerLinkMatchKind kind);
// The bare variant name.
std::string_view debug(InnerLinkMatchKind kind);

struct InnerLinkCandidate {
    std::string logical_path;
    std::optional<std::string> title;
    std::optional<std::string> url;

    friend bool operator==(const InnerLinkCandidate&, const InnerLinkCandidate&) = default;
    std::string debug() const;
};

class InnerLinkResolveError {
public:
    struct Unresolved {
        std::string raw;
        std::string detail;
        friend bool operator==(const Unresolved&, const Unresolved&) = default;
    };
    struct Ambiguous {
        std::string raw;
        InnerLinkMatchKind match_kind = InnerLinkMatchKind::Slug;
        std::vector<InnerLinkCandidate> candidates;
        friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
    };
    using Variant = std::variant<Unresolved, Ambiguous>;

    InnerLinkResolveError(Unresolved u) : v_(std::move(u)) {}
    InnerLinkResolveError(Ambiguous a) : v_(std::move(a)) {}

    static InnerLinkResolveError unresolved(std::string_view raw, std::string_view detail) {
        return Unresolved{std::string(raw), std::string(detail)};
    }

    // The same error with "{raw} (in `{source}`)" as its target.
    InnerLinkResolveError with_source(std::string_view source) &&;

    const Variant& variant() const noexcept { return v_; }
    const std::string& raw() const noexcept;

    // The user text; also the display form.
    std::string format_message() const;
    // Variants and fields by name.
    std::string debug() const;
    // As an error value whose message is the user text; it carries this record, recoverable
    // with `find<InnerLinkResolveError>()` through later context layers.
    base::Error to_error() const { return base::Error(format_message()).with_record(*this); }

    friend bool operator==(const InnerLinkResolveError&, const InnerLinkResolveError&) = default;

private:
    Variant v_;
};

}  // namespace vantle_markdown::inner_link
