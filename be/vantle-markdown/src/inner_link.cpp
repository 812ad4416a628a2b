/*
 * Turns inner link match kinds, candidates and resolve errors into text, once as a message for
 * people and once as a debug form with quoted fields. An error holds one of two alternatives,
 * unresolved or ambiguous, and both carry the raw target, so it can be read or extended without
 * asking which one is held.
 */
#include "vantle_markdown/inner_link.hpp"

#include <fmt/format.h>

#include "base/text/debug_quote.hpp"

namespace vantle_markdown::inner_link {

namespace {

std::string debug_optional(const std::optional<std::string>& s) {
    return s ? "Some(" + base::text::debug_quote(*s) + ")" : "None";
}

}  // namespace

std::string_view display(InnerLinkMatchKind kind) {
    switch (kind) {
        case InnerLinkMatchKind::Slug: return "slug";
        case InnerLinkMatchKind::Title: return "title (case-insensitive)";
        case InnerLinkMatchKind::PathSuffix: return "path suffix";
    }
    // Reached for a value that no case above names.
    return "";
}

std::string_view debug(InnerLinkMatchKind kind) {
    switch (kind) {
        case InnerLinkMatchKind::Slug: return "Slug";
        case InnerLinkMatchKind::Title: return "Title";
        case InnerLinkMatchKind::PathSuffix: return "PathSuffix";
    }
    return "";
}

std::string InnerLinkCandidate::debug() const {
    return fmt::format("InnerLinkCandidate {{ logical_path: {}, title: {}, url: {} }}",
                       base::text::debug_quote(logical_path), debug_optional(title), debug_optional(url));
}

const std::string& InnerLinkResolveError::raw() const noexcept {
    // The explicit reference return type matters: plain deduction would return a copy, and the
    // reference handed out would dangle. The result lives only as long as the error does.
    return std::visit([](const auto& v) -> const std::string& { return v.raw; }, v_);
}

InnerLinkResolveError InnerLinkResolveError::with_source(std::string_view source) && {
    // Changes the stored target itself, so raw() and both text forms show the source afterwards:
    // "foo" with source "a.md" becomes "foo (in `a.md`)". A second call appends another source.
    std::visit([&](auto& v) { v.raw = fmt::format("{} (in `{}`)", v.raw, source); }, v_);
    return std::move(*this);
}

// The first line has to make sense alone, as apply_soft_fail_link_mark keeps nothing after it.
std::string InnerLinkResolveError::format_message() const {
    if (const auto* u = std::get_if<Unresolved>(&v_)) {
        return fmt::format(
            "inner link unresolved: `[[{}]]`\n{}\nhint: use an explicit path (`[[./...]]`, `[[/path.md]]`) or verify "
            "the "
            "target exists",
            u->raw, u->detail);
    }
    const auto& a = std::get<Ambiguous>(v_);
    std::string out = fmt::format("inner link ambiguous: `[[{}]]`\nmatched by {}, {} candidates:\n", a.raw,
                                  display(a.match_kind), a.candidates.size());
    for (const auto& c : a.candidates) {
        out +=
            fmt::format("  - `{}` title=\"{}\" url={}\n", c.logical_path, c.title.value_or("-"), c.url.value_or("-"));
    }
    out += "\nhint: use an explicit link such as `[[./path/]]` or `[[section/doc/file]]`";
    return out;
}

std::string InnerLinkResolveError::debug() const {
    if (const auto* u = std::get_if<Unresolved>(&v_)) {
        return fmt::format("Unresolved {{ raw: {}, detail: {} }}", base::text::debug_quote(u->raw),
                           base::text::debug_quote(u->detail));
    }
    const auto& a = std::get<Ambiguous>(v_);
    std::string candidates;
    for (const auto& c : a.candidates) {
        // Works as a separator test because a candidate's debug text is never empty.
        if (!candidates.empty()) candidates += ", ";
        candidates += c.debug();
    }
    // The qualifier is needed, since the member debug() hides the free function of that name.
    return fmt::format("Ambiguous {{ raw: {}, match_kind: {}, candidates: [{}] }}", base::text::debug_quote(a.raw),
                       inner_link::debug(a.match_kind), candidates);
}

}  // namespace vantle_markdown::inner_link
