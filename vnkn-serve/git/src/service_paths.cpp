#include "service_paths.hpp"

#include <cerrno>
#include <system_error>

#include "git_error.hpp"
#include "text.hpp"

namespace vnkn_serve::git::paths {
namespace fsys = std::filesystem;

std::string normalize_rel_path(std::string_view path) {
    std::string_view t = text::trim(path);
    std::string s(t);
    for (char& c : s)
        if (c == '\\') c = '/';
    size_t b = s.find_first_not_of('/');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of('/');
    std::string out;
    out.reserve(e - b + 1);
    for (size_t i = b; i <= e; ++i) {
        if (s[i] == '/' && !out.empty() && out.back() == '/') continue;
        out += s[i];
    }
    return out;
}

namespace {

FsError guard_io(const std::string& code, const std::error_code& ec) {
    return FsError{code, io_err(ec).message};
}

bool under(const fsys::path& p, const fsys::path& root) {
    auto pi = p.begin();
    for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
        if (ri->empty()) continue;  // trailing separator
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

}  // namespace

Result<fsys::path> safe_join(const fsys::path& work_dir, std::string_view rel_in) {
    std::string rel = normalize_rel_path(rel_in);
    std::error_code ec;
    fsys::path root = fsys::canonical(work_dir, ec);
    if (ec) return std::unexpected(guard_io("workdir_invalid", ec));
    fsys::path joined = root;
    size_t pos = 0;
    while (pos < rel.size()) {
        size_t slash = rel.find('/', pos);
        std::string seg = rel.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? rel.size() : slash + 1;
        if (seg == ".") continue;
        if (seg == "..") return fs::fs_fail("path_escape", "path escapes work-dir");
        joined /= seg;
    }
    if (fsys::exists(joined, ec)) {
        fsys::path canon = fsys::canonical(joined, ec);
        if (ec) return std::unexpected(guard_io("path_invalid", ec));
        if (!under(canon, root)) return fs::fs_fail("path_escape", "path escapes work-dir");
        return canon;
    }
    if (fsys::is_symlink(fsys::symlink_status(joined, ec)))
        return std::unexpected(FsError{"path_invalid", os_error_text(ENOENT)});
    fsys::path ancestor = joined.parent_path();
    while (!ancestor.empty() && ancestor != root && !fsys::exists(ancestor, ec)) ancestor = ancestor.parent_path();
    if (ancestor.empty()) ancestor = root;
    fsys::path canon = fsys::canonical(ancestor, ec);
    if (ec) return std::unexpected(guard_io("path_invalid", ec));
    if (!under(canon, root)) return fs::fs_fail("path_escape", "path escapes work-dir");
    return joined;
}

namespace {

std::string strip_win_extended_prefix(std::string_view path) {
    std::string_view s = text::trim(path);
    if (s.size() >= 4 && (s.starts_with("\\\\?\\") || s.starts_with("//?/"))) {
        std::string_view rest = s.substr(4);
        if (rest.size() >= 4 && (rest.starts_with("UNC\\") || rest.starts_with("UNC/")))
            return "\\\\" + std::string(rest.substr(4));
        return std::string(rest);
    }
    if (s.starts_with("\\\\.\\") || s.starts_with("//./")) return std::string(s.substr(4));
    return std::string(s);
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string collapse(std::string_view s, char sep) {
    std::string out;
    for (char c : s) {
        if (c == sep && !out.empty() && out.back() == sep) continue;
        out += c;
    }
    return out;
}

}  // namespace

std::string normalize_os_path(std::string_view path) {
    std::string s = strip_win_extended_prefix(path);
    if (s.empty()) return s;
    bool drive = s.size() >= 2 && ascii_alpha(s[0]) && s[1] == ':' &&
                 (s.size() == 2 || s[2] == '/' || s[2] == '\\');
    bool unc = !drive && s.size() >= 2 && (s.starts_with("\\\\") || s.starts_with("//"));
    if (drive || unc) {
        for (char& c : s)
            if (c == '/') c = '\\';
        if (s.starts_with("\\\\")) {
            std::string rest = collapse(s.substr(2), '\\');
            while (!rest.empty() && rest.back() == '\\') rest.pop_back();
            return "\\\\" + rest;
        }
        std::string out = collapse(s, '\\');
        if (out.size() == 3 && ascii_alpha(out[0]) && out[1] == ':' && out[2] == '\\') return out;
        while (!out.empty() && out.back() == '\\') out.pop_back();
        return out;
    }
    std::string out = collapse(s, '/');
    if (out == "/") return out;
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::string path_to_api_string(const fsys::path& path) {
    return normalize_os_path(text::lossy_utf8(path.native()));
}

bool is_vantle_noise_path(std::string_view rel_in) {
    std::string rel = normalize_rel_path(rel_in);
    if (rel.empty()) return false;
    for (std::string_view prefix : {std::string_view("__vantle/dist"), std::string_view("__vantle/cache")}) {
        if (rel == prefix || (rel.starts_with(prefix) && rel.size() > prefix.size() && rel[prefix.size()] == '/'))
            return true;
    }
    return false;
}

}  // namespace vnkn_serve::git::paths
