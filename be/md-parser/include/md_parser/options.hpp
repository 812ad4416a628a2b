#pragma once
// Parser switches: a 32-bit set in the parser's own bit numbering.

#include <cstdint>
#include <optional>
#include <string_view>

namespace md_parser {

enum class Option : std::uint32_t {
    Tables = 1u << 1,
    Footnotes = 1u << 2,
    Strikethrough = 1u << 3,
    TaskLists = 1u << 4,
    SmartPunctuation = 1u << 5,
    HeadingAttributes = 1u << 6,
    YamlStyleMetadataBlocks = 1u << 7,
    PlusesDelimitedMetadataBlocks = 1u << 8,
    // The older footnote syntax; it implies Footnotes.
    OldFootnotes = 1u << 9,
    Math = 1u << 10,
    GfmAlerts = 1u << 11,
    DefinitionList = 1u << 12,
    Superscript = 1u << 13,
    Subscript = 1u << 14,
    WikiLinks = 1u << 15,
};

class Options {
public:
    constexpr Options() noexcept = default;
    constexpr explicit Options(std::uint32_t bits) noexcept : bits_(bits) {}
    constexpr Options(Option option) noexcept : bits_(static_cast<std::uint32_t>(option)) {}

    static constexpr Options none() noexcept { return Options(); }
    static Options all() noexcept;
    // Every switch the notes use: all extensions, older footnote syntax, no smart punctuation.
    static Options note_extensions() noexcept;
    // "tables", "footnotes", "old-footnotes", ... as listed by option_names(); none for an unknown name.
    static std::optional<Options> from_name(std::string_view name) noexcept;
    static std::string_view names_help() noexcept;

    constexpr std::uint32_t bits() const noexcept { return bits_; }
    constexpr bool contains(Option option) const noexcept {
        auto bit = static_cast<std::uint32_t>(option);
        return (bits_ & bit) == bit;
    }
    constexpr Options& insert(Options other) noexcept {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr Options& remove(Option option) noexcept {
        bits_ &= ~static_cast<std::uint32_t>(option);
        return *this;
    }
    friend constexpr Options operator|(Options a, Options b) noexcept { return Options(a.bits_ | b.bits_); }
    friend constexpr bool operator==(Options a, Options b) noexcept = default;

    // Footnotes in either syntax.
    constexpr bool footnotes() const noexcept { return contains(Option::Footnotes) || contains(Option::OldFootnotes); }

private:
    std::uint32_t bits_ = 0;
};

constexpr Options operator|(Option a, Option b) noexcept { return Options(a) | Options(b); }

}  // namespace md_parser
