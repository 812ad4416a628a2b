// The scope rules of the "InspiredGitHub" colour scheme (Copyright 2015 Seth Lopez, MIT licence,
// see InspiredGitHub.LICENSE), taken from its published InspiredGitHub.tmTheme.

#include "code_highlight/theme.hpp"

namespace vantle_docx::code_highlight {

namespace {

// Takes 0xRRGGBB and makes it opaque; each cast keeps the low eight bits, so 0x0086b3 gives 0,
// 0x86 and 0xb3.
constexpr Rgba hex(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
            255};
}

ThemeData inspired_github() {
    ThemeData t;
    // highlight_block looks the theme up by this exact name.
    t.name = "InspiredGitHub";
    t.background = hex(0xffffff);
    t.foreground = hex(0x323232);
    // Without a font argument the rule holds no font style at all, which differs from a style with
    // no flags set. The scopes passed are string literals, so views of them stay valid after this
    // function returns.
    auto fg = [&](std::string_view scope, std::uint32_t rgb, std::optional<std::uint8_t> font = std::nullopt) {
        t.rules.push_back({scope, hex(rgb), font});
    };
    fg("comment", 0x969896, kItalic);
    fg("string", 0x183691);
    fg("regexp-operator", 0xa71d5d);
    // In a scope selector a comma separates alternatives and a space means nested inside, so these
    // colour the punctuation only within a regexp character class.
    fg("string.regexp.characterclass punctuation.definition.string.begin, "
       "string.regexp.characterclass punctuation.definition.string.end",
       0xa71d5d);
    fg("constant.numeric", 0x0086b3);
    fg("constant.language", 0x0086b3);
    fg("constant.character, constant.other, variable.other.constant", 0x0086b3);
    fg("variable", 0x323232);
    fg("keyword", 0xa71d5d, kBold);
    fg("bitwise-operator", 0xa71d5d, kBold);
    fg("punctuation.accessor", 0xa71d5d, kBold);
    fg("storage", 0xa71d5d, kBold);
    fg("storage.type", 0xa71d5d, kBold);
    fg("entity.name.class", 0x0086b3);
    fg("entity.other.inherited-class", 0x0086b3);
    fg("entity.name.function", 0x795da3, kBold);
    fg("variable.parameter", 0x323232);
    fg("entity.name.tag", 0x63a35c);
    fg("entity.other.attribute-name", 0x795da3);
    fg("support.function", 0x62a35c);
    fg("support.constant", 0x0086b3);
    fg("support.type, support.class", 0x0086b3);
    fg("support.other.variable", 0x323232);
    fg("invalid, invalid.illegal, invalid.deprecated", 0xb52a1d, kBold);
    fg("meta.diff.header", 0x969896, kItalic);
    return t;
}

}  // namespace

// Built on the first call and kept until the process ends, so the reference stays valid.
const std::vector<ThemeData>& builtin_themes() {
    static const std::vector<ThemeData> themes{inspired_github()};
    return themes;
}

}  // namespace vantle_docx::code_highlight
