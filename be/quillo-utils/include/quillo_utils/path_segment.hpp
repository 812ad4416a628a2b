#pragma once
// Rules for the names of new files and folders: portable across common file systems,
// including the names Windows reserves for devices.

#include <expected>
#include <optional>
#include <string_view>

#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::path_segment {

enum class SegmentReason {
    EmptySegment,
    ReservedSegment,  // "." or ".."
    TrailingSpaceOrDot,
    ControlCharacter,    // U+0000..U+001F, U+007F..U+009F
    ForbiddenCharacter,  // " * / : < > ? \ |
    ReservedName,        // CON PRN AUX NUL COM1-9 LPT1-9, any ASCII case, before the last "."
};

// "empty segment", "reserved segment", "trailing space or dot", "control character",
// "forbidden character", "reserved name".
std::string_view reason_text(SegmentReason reason);

// Nothing for an acceptable name, else the first rule it breaks.
std::optional<SegmentReason> validate_path_segment(std::string_view segment);

// Normalises the path and checks every segment; the first refused one gives an FsError
// "path_invalid" naming it. The empty path is refused with "empty path".
std::expected<void, fs::FsError> validate_rel_path_segments(std::string_view path);

}  // namespace vnkn_serve::path_segment
