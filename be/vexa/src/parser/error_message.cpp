/*
 * Turns a grammar failure into a message that shows the source line with a marker under the
 * failing column. The failure's rule lists are first worded as a reason, then the byte position is
 * converted to line and column and the surrounding line is cut out of the text. Callers with a
 * reason of their own enter at the second step and get the same layout.
 */
#include "parser/error_message.hpp"

#include <vector>

#include "base/text/utf8.hpp"

namespace vexa::parser {
namespace {

// Needs at least one rule, because the last form reads parts.back(); reason() calls it only for
// non-empty lists. Three rules read as "a, b, or c", two as "a or b".
std::string list_text(const std::vector<Rule>& rules) {
    std::vector<std::string_view> parts;
    for (Rule r : rules) parts.push_back(rule_description(r));
    if (parts.size() == 1) return std::string(parts[0]);
    if (parts.size() == 2) return std::string(parts[0]) + " or " + std::string(parts[1]);
    std::string joined;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += parts[i];
    }
    return joined + ", or " + std::string(parts.back());
}

std::string reason(const GrammarFailure& failure) {
    // Depth takes precedence over the rule lists, which are ignored in that case.
    if (failure.too_deep) return "the template nests too deeply to be parsed";
    const bool expected = !failure.expected.empty();
    const bool unexpected = !failure.unexpected.empty();
    if (expected && unexpected)
        return "unexpected " + list_text(failure.unexpected) + "; expected " + list_text(failure.expected);
    if (expected) return "expected " + list_text(failure.expected);
    if (unexpected) return "unexpected " + list_text(failure.unexpected);
    return "unknown parsing error";
}

// The length of the character at `i` (a broken UTF-8 sequence counts as one character).
std::size_t char_length(std::string_view text, std::size_t i) { return base::text::decode_utf8(text, i).length; }

}  // namespace

std::string parse_error_message(std::string_view text, const GrammarFailure& failure) {
    return error_message_at(text, failure.position, reason(failure));
}

std::string error_message_at(std::string_view text, std::size_t position, std::string_view reason) {
    // A position past the end is treated as the end of the text, which keeps the searches and
    // substr below in range.
    const std::size_t pos = std::min(position, text.size());

    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < pos;) {
        const std::size_t n = char_length(text, i);
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if (text[i] == '\r' && i + 1 < pos && text[i + 1] == '\n') {
            // the line feed that follows ends the line
        } else {
            ++column;
        }
        i += n;
    }

    const std::size_t line_start = [&] {
        // The search starts before `pos`, so a line feed at `pos` itself still belongs to the line
        // it ends. Position 0 is handled apart because pos - 1 would wrap around.
        const std::size_t nl = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
        return nl == std::string_view::npos ? 0 : nl + 1;
    }();
    const std::size_t nl_after = text.find('\n', pos);
    const std::size_t line_end = nl_after == std::string_view::npos ? text.size() : nl_after + 1;
    const std::string_view raw_line = text.substr(line_start, line_end - line_start);
    // When the failure is on the line break itself, the break is drawn as a visible symbol so that
    // the marker has something to point at; otherwise break characters are dropped.
    const bool at_line_end = pos < text.size() && (text[pos] == '\n' || text[pos] == '\r');
    std::string line_text;
    for (char c : raw_line) {
        if (c == '\r') {
            if (at_line_end) line_text += "\u240D";
        } else if (c == '\n') {
            if (at_line_end) line_text += "\u240A";
        } else {
            line_text += c;
        }
    }

    std::string underline;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < line_text.size() && shown + 1 < column; i += char_length(line_text, i), ++shown) {
        // Tabs are copied into the marker line so that it expands to the same width as the source
        // line above.
        underline += line_text[i] == '\t' ? '\t' : ' ';
    }
    underline += "^---";

    const std::string number = std::to_string(line);
    const std::string pad(number.size(), ' ');
    std::string message;
    message += pad + "--> " + number + ":" + std::to_string(column) + "\n";
    message += pad + " |\n";
    message += number + " | " + line_text + "\n";
    message += pad + " | " + underline + "\n";
    message += pad + " |\n";
    message += pad + " = ";
    message += reason;
    return message;
}

}  // namespace vexa::parser
