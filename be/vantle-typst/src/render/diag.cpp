/*
 * Turns compiler diagnostics into two texts: a detailed print with places and marked source lines
 * for the error log, and a short joined message for the returned error. Both cut the glued-on
 * hints off the message in the same way, but the print shows them again on a line of their own.
 * Positions arrive counted from zero and are printed counted from one.
 */
#include "render/diag.hpp"

#include "base/log/log.hpp"
#include "base/text/utf8.hpp"

#include <fmt/format.h>

namespace vantle_typst::diag {

namespace {

constexpr std::string_view LOG_TARGET = "vantle_typst::diag";
constexpr std::string_view HINTS = ", hints: ";

// Walks over `index` line breaks to reach the zero-based line; a text with too few lines gives an
// empty view. The result points into `text`, and a carriage return at its end is dropped so that
// CRLF sources print cleanly.
std::string_view line_of(std::string_view text, std::uint32_t index) {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < index; ++i) {
        const auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string joined(const std::vector<std::string>& messages) {
    std::string out;
    for (const auto& m : messages) {
        if (!out.empty()) out += "; ";
        out += m;
    }
    return out;
}

}  // namespace

// Without the marker, find gives npos and substr keeps the whole message.
std::string message_only(std::string_view message) { return std::string(message.substr(0, message.find(HINTS))); }

std::string print_diagnostics(const std::vector<engine::Diagnostic>& diagnostics,
                              const std::map<std::string, std::string>& sources) {
    std::string out;
    for (const auto& d : diagnostics) {
        out += fmt::format("error: {}\n", message_only(d.message));
        const auto hints = d.message.find(HINTS);
        const std::string where = d.package.empty() ? d.path : d.package + "/" + d.path;
        if (d.range) {
            const auto& [start, end] = *d.range;
            out += fmt::format("  --> {}:{}:{}\n", where, start.line + 1, start.character + 1);
            // Package files are never looked up, since a path inside a package could equal one of
            // the document's own and show the wrong line.
            const auto source = d.package.empty() ? sources.find(d.path) : sources.end();
            if (source != sources.end()) {
                const std::string_view line = line_of(source->second, start.line);
                const std::string number = std::to_string(start.line + 1);
                const std::string pad(number.size(), ' ');
                // A range that is empty or runs over several lines gets a single caret. On one
                // line, characters 4 to 7 give four spaces and three carets.
                const std::uint32_t width =
                    end.line == start.line && end.character > start.character ? end.character - start.character : 1;
                out += fmt::format("{} |\n{} | {}\n{} | {}{}\n", pad, number, base::text::from_utf8_lossy(line), pad,
                                   std::string(start.character, ' '), std::string(width, '^'));
            }
        } else if (!where.empty()) {
            out += fmt::format("  --> {}\n", where);
        }
        if (hints != std::string::npos) out += fmt::format("  = hint: {}\n", d.message.substr(hints + HINTS.size()));
    }
    return out;
}

base::Error typst_compile_error(const std::vector<engine::Diagnostic>& diagnostics,
                                const std::map<std::string, std::string>& sources,
                                const std::optional<std::filesystem::path>& typ_path) {
    const std::string printed = print_diagnostics(diagnostics, sources);
    if (!printed.empty()) base::log::error(LOG_TARGET, "Typst compilation diagnostics:\n{}", printed);
    if (typ_path) base::log::error(LOG_TARGET, "Generated Typst source: {}", typ_path->string());
    std::vector<std::string> messages;
    for (const auto& d : diagnostics) messages.push_back(message_only(d.message));
    return base::Error("Typst compilation error: " + joined(messages));
}

// The prefix goes into the log line only; the returned error holds just the joined messages.
base::Error typst_pdf_export_error(const std::vector<std::string>& messages) {
    const std::string text = joined(messages);
    base::log::error(LOG_TARGET, "PDF export failed: {}", text);
    return base::Error(text);
}

}  // namespace vantle_typst::diag
