/*
 * Brings an OS path to one spelling, judging by the shape of the text and not by the host
 * platform. Extended prefixes come off first, since they would hide the drive or share behind
 * them. Drive and UNC paths then take backslashes; anything else is treated as POSIX, where a
 * backslash is an ordinary character and stays.
 */
#include "quillo_utils/os_path.hpp"

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"

namespace vnkn_serve::os_path {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes "C:", "C:/x" and "C:\x" but not "C:x", whose third character is no separator.
bool is_drive_path(std::string_view s) {
    return s.size() >= 2 && is_ascii_letter(s[0]) && s[1] == ':' && (s.size() == 2 || s[2] == '/' || s[2] == '\\');
}

// Two backslashes, or two slashes not followed by a third (a run of slashes alone is a
// POSIX root).
bool is_unc_path(std::string_view s) {
    if (s.size() < 2) return false;
    if (s.starts_with("\\\\")) return true;
    return s.starts_with("//") && (s.size() == 2 || s[2] != '/');
}

void remove_trailing(std::string& s, char sep) {
    while (!s.empty() && s.back() == sep) s.pop_back();
}

std::string windows_form(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    if (s.starts_with("\\\\")) {
        // The two leading backslashes are set aside, because collapsing would merge them into one.
        std::string rest = collapse_backslashes(std::string_view(s).substr(2));
        remove_trailing(rest, '\\');
        return "\\\\" + rest;
    }
    std::string out = collapse_backslashes(s);
    // A drive root keeps its backslash: "C:/" gives "C:\", whereas "C:\dir\" loses the last one.
    if (out.size() == 3 && is_ascii_letter(out[0]) && out[1] == ':' && out[2] == '\\') return out;
    remove_trailing(out, '\\');
    return out;
}

std::string posix_form(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    // Runs are already collapsed, so one removal is enough; "///" has become "/" by now and stays.
    if (out != "/" && !out.empty() && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::string strip_win_extended_prefix(std::string_view path) {
    const std::string_view s = base::text::trim(path);
    if (s.size() >= 4 && (s.starts_with("\\\\?\\") || s.starts_with("//?/"))) {
        const std::string_view rest = s.substr(4);
        // A share needs its two leading backslashes back: "\\?\UNC\srv\share" becomes
        // "\\srv\share".
        if (rest.size() >= 4 && (rest.starts_with("UNC\\") || rest.starts_with("UNC/")))
            return "\\\\" + std::string(rest.substr(4));
        return std::string(rest);
    }
    if (s.starts_with("\\\\.\\") || s.starts_with("//./")) return std::string(s.substr(4));
    return std::string(s);
}

std::string collapse_backslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out.push_back(c);
    }
    return out;
}

std::string normalize_os_path(std::string_view path) {
    std::string s = strip_win_extended_prefix(path);
    if (s.empty()) return s;
    if (is_drive_path(s) || is_unc_path(s)) return windows_form(std::move(s));
    return posix_form(s);
}

// The conversion is lossy, so for a name that is not valid UTF-8 the string may not lead back to
// the same file.
std::string path_to_api_string(const std::filesystem::path& path) {
    return normalize_os_path(base::text::from_utf8_lossy(path.native()));
}

}  // namespace vnkn_serve::os_path
