#pragma once
// Colour themes in the TextMate form: scope selectors with a foreground and a font style, matched
// against a piece's scope stack.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_docx::code_highlight {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum FontStyle : std::uint8_t { kBold = 1, kItalic = 2, kUnderline = 4 };

struct ThemeRule {
    std::string_view scope;  // selectors separated by ",", each a space-separated path
    std::optional<Rgba> foreground;
    std::optional<std::uint8_t> font_style;
};

struct ThemeData {
    std::string_view name;
    std::optional<Rgba> background;
    Rgba foreground;
    std::vector<ThemeRule> rules;
};

struct Style {
    Rgba foreground;
    std::uint8_t font_style = 0;
};

class Theme {
public:
    explicit Theme(const ThemeData& data);
    const std::string& name() const { return name_; }
    const std::optional<Rgba>& background() const { return background_; }
    // The style of a piece under these scopes (outermost first).
    Style style_for(const std::vector<std::string>& scopes) const;

private:
    struct Selector {
        std::vector<std::string> path;
        std::size_t rule = 0;
    };
    std::string name_;
    std::optional<Rgba> background_;
    Rgba foreground_;
    std::vector<ThemeRule> rules_;
    std::vector<Selector> selectors_;
};

// The themes shipped with the exporter.
const std::vector<ThemeData>& builtin_themes();

}  // namespace vantle_docx::code_highlight
