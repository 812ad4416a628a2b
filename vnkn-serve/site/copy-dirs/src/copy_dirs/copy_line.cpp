/*
 * Turns the text of one entry into a CopyEntry without looking at the disk. parse_copy_line splits
 * the entry and sends each half through validate_rel_path, whose checks run in a fixed order:
 * absolute, colon, empty, then "..". That order decides which refusal is given when several apply.
 * Messages quote the text as it came in, not its normalised form.
 */
#include <fmt/format.h>

#include "base/text/debug_quote.hpp"
#include "base/text/white_space.hpp"
#include "copy_dirs/copy_dirs.hpp"
#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::copy_dirs {

namespace {

using base::text::debug_quote;
using fs::fs_fail;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "/x", "\x", "C:", "C:/x" and "C:\x".
bool looks_absolute(std::string_view t) {
    if (t.starts_with('/') || t.starts_with('\\')) return true;
    // "C:x" does not count as absolute here; validate_rel_path refuses it at its colon check
    // instead.
    return t.size() >= 2 && is_ascii_letter(t[0]) && t[1] == ':' && (t.size() == 2 || t[2] == '/' || t[2] == '\\');
}

}  // namespace

fs::FsResult<std::string> validate_rel_path(std::string_view raw, std::string_view label) {
    if (looks_absolute(base::text::trim(raw))) {
        return fs_fail("copy_dirs_path", fmt::format("{} must be relative to work-dir: {}", label, debug_quote(raw)));
    }
    if (raw.find(':') != std::string_view::npos) {
        return fs_fail("copy_dirs_path", fmt::format("{} must not contain ':': {}", label, debug_quote(raw)));
    }
    std::string normalized = rel_path::normalize_rel_path(raw);
    if (normalized.empty()) {
        return fs_fail("copy_dirs_path", fmt::format("{} is empty after normalize: {}", label, debug_quote(raw)));
    }
    // Normalised, the path holds no root and no drive; ".." is the one component left to refuse.
    std::string_view rest = normalized;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        // Whole segments are compared, so a name such as "..old" passes.
        if (rest.substr(0, slash) == "..") {
            return fs_fail(fs::fs_code::path_escape, fmt::format("{} escapes work-dir: {}", label, debug_quote(raw)));
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return normalized;
}

fs::FsResult<CopyEntry> parse_copy_line(std::string_view line) {
    const std::string_view t = base::text::trim(line);
    if (t.empty()) return fs_fail("copy_dirs_empty", "empty copy_dirs line");
    // A drive letter gets no special treatment: "C:/site" becomes src "C" and dest "/site", and
    // the dest is then refused as absolute.
    const std::size_t colon = t.find(':');
    // Without a colon, substr takes the whole entry, which is known not to be empty by now.
    const std::string_view src_raw = base::text::trim(t.substr(0, colon));
    if (colon != std::string_view::npos && src_raw.empty()) {
        return fs_fail("copy_dirs_src", fmt::format("empty src in copy_dirs line: {}", debug_quote(line)));
    }
    auto src = validate_rel_path(src_raw, "src");
    if (!src) return std::unexpected(std::move(src.error()));
    if (colon == std::string_view::npos) return CopyEntry{std::move(*src), std::nullopt, false};

    const std::string_view dest_raw = base::text::trim(t.substr(colon + 1));
    if (dest_raw.empty()) {
        return fs_fail("copy_dirs_dest", fmt::format("empty dest in copy_dirs line: {}", debug_quote(line)));
    }
    // Slashes go before validation, so "a:/" ends as an empty d with its own refusal rather than
    // as an absolute path.
    std::string_view d = dest_raw;
    while (d.ends_with('/')) d.remove_suffix(1);
    if (d.empty()) return fs_fail("copy_dirs_dest", fmt::format("invalid dest in copy_dirs line: {}", debug_quote(line)));
    auto dest = validate_rel_path(d, "dest");
    if (!dest) return std::unexpected(std::move(dest.error()));
    // The folder form is read from dest_raw because d has lost its slashes: "assets:static//"
    // gives dest "static" with into_dir true.
    return CopyEntry{std::move(*src), std::move(*dest), dest_raw.ends_with('/')};
}

}  // namespace vnkn_serve::copy_dirs
