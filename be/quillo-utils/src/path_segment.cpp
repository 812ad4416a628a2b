/*
 * Checks the names in a relative path against rules that also cover what Windows refuses, without
 * touching the disk. A single segment yields the first rule it breaks, or nothing when it passes.
 * The whole-path check normalises, walks the segments from left to right and turns the first such
 * reason into a path_invalid error.
 */
#include "quillo_utils/path_segment.hpp"

#include <fmt/format.h>

#include <array>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::path_segment {
namespace {

// Works on code points, not bytes, because U+0080 to U+009F take two bytes in UTF-8.
bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool is_forbidden(char32_t cp) {
    switch (cp) {
        case U'"':
        case U'*':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'\\':
        case U'|': return true;
        default: return false;
    }
}

// The first control or forbidden character, with its bytes.
struct BadCharacter {
    SegmentReason reason;
    // A view into the checked segment, valid only as long as that segment's bytes are.
    std::string_view text;
};

std::optional<BadCharacter> first_bad_character(std::string_view segment) {
    std::size_t pos = 0;
    while (pos < segment.size()) {
        const base::text::Decoded d = base::text::decode_utf8(segment, pos);
        if (d.valid && is_control(d.code_point))
            return BadCharacter{SegmentReason::ControlCharacter, segment.substr(pos, d.length)};
        if (d.valid && is_forbidden(d.code_point))
            return BadCharacter{SegmentReason::ForbiddenCharacter, segment.substr(pos, d.length)};
        // An invalid sequence matches neither test and is stepped over by its decoded length.
        pos += d.length;
    }
    return std::nullopt;
}

// Windows reserves device names in any case and with an extension too: "nul.txt" has the stem
// "nul", which is uppercased to "NUL". "COM1" to "COM9" match; "COM0" and "COM10" do not.
bool is_reserved_name(std::string_view segment) {
    const std::size_t dot = segment.rfind('.');
    // A dot in front starts no extension, so ".con" is compared whole and passes.
    const std::string_view stem = dot != std::string_view::npos && dot != 0 ? segment.substr(0, dot) : segment;
    const std::string upper = base::text::ascii_uppercase(stem);
    if (upper.size() == 3) return upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
    if (upper.size() == 4)
        return (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' && upper[3] <= '9';
    return false;
}

}  // namespace

std::string_view reason_text(SegmentReason reason) {
    switch (reason) {
        case SegmentReason::EmptySegment: return "empty segment";
        case SegmentReason::ReservedSegment: return "reserved segment";
        case SegmentReason::TrailingSpaceOrDot: return "trailing space or dot";
        case SegmentReason::ControlCharacter: return "control character";
        case SegmentReason::ForbiddenCharacter: return "forbidden character";
        case SegmentReason::ReservedName: return "reserved name";
    }
    return {};
}

// The order decides which reason is given when several hold: "a?." reports the trailing dot, not
// the question mark. The test for "." and ".." must come before the trailing-dot test, which would
// catch them as well.
std::optional<SegmentReason> validate_path_segment(std::string_view segment) {
    if (segment.empty()) return SegmentReason::EmptySegment;
    if (segment == "." || segment == "..") return SegmentReason::ReservedSegment;
    if (segment.back() == ' ' || segment.back() == '.') return SegmentReason::TrailingSpaceOrDot;
    if (auto bad = first_bad_character(segment)) return bad->reason;
    if (is_reserved_name(segment)) return SegmentReason::ReservedName;
    return std::nullopt;
}

std::expected<void, fs::FsError> validate_rel_path_segments(std::string_view path) {
    const std::string normalized = rel_path::normalize_rel_path(path);
    // Normalising drops outer white space and slashes, so "/" ends up here too.
    if (normalized.empty()) return fs::fs_fail(fs::fs_code::path_invalid, "empty path");
    std::string_view rest = normalized;
    while (true) {
        const std::size_t slash = rest.find('/');
        // With no slash left the count is npos, and substr then takes the whole rest as the last
        // segment.
        const std::string_view segment = rest.substr(0, slash);
        if (const auto reason = validate_path_segment(segment)) {
            std::string message;
            switch (*reason) {
                case SegmentReason::EmptySegment: message = "invalid path: empty segment"; break;
                case SegmentReason::ReservedSegment:
                    message = fmt::format("invalid path segment '{}': not allowed", segment);
                    break;
                case SegmentReason::TrailingSpaceOrDot:
                    message = fmt::format("invalid path segment '{}': must not end with space or dot", segment);
                    break;
                case SegmentReason::ControlCharacter:
                    message = fmt::format("invalid path segment '{}': control character", segment);
                    break;
                // This reason comes only from a scan that found a character, so scanning the same
                // segment again finds it too; the dereference relies on that.
                case SegmentReason::ForbiddenCharacter:
                    message = fmt::format("invalid path segment '{}': contains '{}'", segment,
                                          first_bad_character(segment)->text);
                    break;
                case SegmentReason::ReservedName:
                    message = fmt::format("invalid path segment '{}': reserved name", segment);
                    break;
            }
            return fs::fs_fail(fs::fs_code::path_invalid, std::move(message));
        }
        if (slash == std::string_view::npos) return {};
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace vnkn_serve::path_segment
