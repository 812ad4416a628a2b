/*
 * Adds patterns to a work directory's .gitignore and finds the tracked files they cover. Both
 * entry points clean the patterns with normalize_patterns and pass them to matching_index_paths,
 * which tests each index entry with pattern_matches_path and its recursive glob matcher.
 * ignore_preview only reports the matches, while ignore_apply writes the file first and then, on
 * request, takes the matches out of the index.
 */
#include "vnkn_serve/git/ignore.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "service_paths.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "write_file.hpp"

namespace vnkn_serve::git::ignore {
namespace fsys = std::filesystem;

// Trims, turns backslashes into slashes, and drops blanks, comments and repeats, keeping the order
// of first appearance. "build\" and " build/ " therefore end up as a single "build/".
std::vector<std::string> normalize_patterns(const std::vector<std::string>& patterns) {
    std::vector<std::string> out;
    for (const auto& p : patterns) {
        std::string t(base::text::trim(p));
        if (t.empty()) continue;
        std::replace(t.begin(), t.end(), '\\', '/');
        if (t.starts_with('#')) continue;
        if (std::find(out.begin(), out.end(), t) != out.end()) continue;
        out.push_back(std::move(t));
    }
    return out;
}

namespace {

// Matches the whole text against the whole pattern. Plain characters and "?" are consumed in the
// loop; a star tries each possible rest of the text by recursion.
bool rec(std::string_view p, std::string_view t) {
    while (!p.empty()) {
        char c = p.front();
        if (c == '*') {
            if (p.size() >= 2 && p[1] == '*') {
                std::string_view rest = p.substr(2);
                if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
                if (rest.empty()) return true;
                // i runs up to t.size() so that the star can also swallow the whole text.
                for (size_t i = 0; i <= t.size(); ++i)
                    if (rec(rest, t.substr(i))) return true;
                return false;
            }
            std::string_view rest = p.substr(1);
            // A single star at the end takes whatever is left, provided no slash is in it: "*"
            // matches "a" but not "a/b".
            if (rest.empty()) return t.find('/') == std::string_view::npos;
            for (size_t i = 0; i <= t.size(); ++i) {
                if (rec(rest, t.substr(i))) return true;
                if (i < t.size() && t[i] == '/') break;
            }
            return false;
        }
        if (t.empty()) return false;
        if (c == '?') {
            if (t.front() == '/') return false;
        } else if (c != t.front()) {
            return false;
        }
        p.remove_prefix(1);
        t.remove_prefix(1);
    }
    return t.empty();
}

// The path is the body itself or lies below it: "build" covers "build/x" but not "builder".
bool has_segment_prefix(std::string_view path, std::string_view body) {
    return path == body || (path.size() > body.size() && path.starts_with(body) && path[body.size()] == '/');
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) { return rec(pattern, text); }

// Decides whether one pattern covers one index path. A pattern with a leading or inner slash is
// held against the path from its root, others at any depth. Negated patterns match nothing and do
// not cancel the match of another pattern.
bool pattern_matches_path(std::string_view pattern_in, std::string_view path) {
    std::string_view pat = base::text::trim(pattern_in);
    if (pat.empty() || pat.starts_with('#') || pat.starts_with('!')) return false;
    // Both slash flags are read before the slashes are stripped, since the comparisons below use
    // the bare pattern.
    bool dir_only = pat.ends_with('/');
    while (pat.ends_with('/')) pat.remove_suffix(1);
    bool anchored = pat.starts_with('/');
    while (pat.starts_with('/')) pat.remove_prefix(1);
    if (pat.empty()) return false;
    bool has_slash = pat.find('/') != std::string_view::npos;
    bool has_star = pat.find('*') != std::string_view::npos;

    if (anchored || has_slash) {
        if (glob_match(pat, path)) return true;
        // A pattern naming a directory covers its content as well: "/src/gen" matches
        // "src/gen/a.c".
        return (dir_only || !has_star) && has_segment_prefix(path, pat);
    }
    if (dir_only) {
        if (has_segment_prefix(path, pat)) return true;
        // Finds the directory below the root by comparing text, with slashes around it to keep to
        // whole names: "build/" matches "a/build/x" through "/build/", but not "a/rebuild/x".
        std::string tail(1, '/');
        tail += pat;
        if (path.ends_with(tail)) return true;
        return path.find(tail + "/") != std::string_view::npos;
    }
    if (glob_match(pat, path)) return true;
    size_t start = 0;
    // Tries each path segment and each remainder. For "*.o" and "a/b.o" the whole path fails at
    // the slash, the segment "a" fails, and the remainder "b.o" matches.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string_view seg =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (glob_match(pat, seg)) return true;
        if (slash == std::string_view::npos) break;
        if (glob_match(pat, path.substr(slash + 1))) return true;
        start = slash + 1;
    }
    return false;
}

// Returns the tracked paths covered by at least one pattern, sorted and without repeats; without
// patterns the index is not opened.
Result<std::vector<std::string>> matching_index_paths(const Repository& repo,
                                                      const std::vector<std::string>& patterns) {
    std::vector<std::string> out;
    if (patterns.empty()) return out;
    git_index* raw = nullptr;
    if (int rc = git_repository_index(&raw, repo.get()); rc < 0) return std::unexpected(git_err(rc));
    IndexPtr index(raw);
    for (size_t i = 0, n = git_index_entrycount(raw); i < n; ++i) {
        std::string p = base::text::from_utf8_lossy(git_index_get_byindex(raw, i)->path);
        std::replace(p.begin(), p.end(), '\\', '/');
        p = paths::normalize_rel_path(p);
        if (p.empty()) continue;
        for (const auto& pat : patterns) {
            if (pattern_matches_path(pat, p)) {
                out.push_back(p);
                break;
            }
        }
    }
    std::sort(out.begin(), out.end());
    // unique drops neighbours only, hence the sort before it. Repeats occur because a path in
    // conflict has several index entries.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Changes nothing on disk; a directory that is no repository gives an empty list.
Result<GitIgnorePreviewOut> ignore_preview(const fsys::path& work_dir, const std::vector<std::string>& patterns) {
    auto normalized = normalize_patterns(patterns);
    GitIgnorePreviewOut out;
    if (!repo::is_repo(work_dir)) return out;
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    auto tracked = matching_index_paths(*repo, normalized);
    if (!tracked) return std::unexpected(tracked.error());
    out.tracked = std::move(*tracked);
    return out;
}

namespace {

// Makes each CRLF and each lone CR a single LF: "a\r\nb\rc" becomes "a\nb\nc".
std::string unify_line_ends(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// Works in two stages, and the first is not undone: if untracking fails, the new .gitignore stays.
// Outside a repository only the file is written.
Status ignore_apply(const fsys::path& work_dir, const std::vector<std::string>& patterns, bool untrack) {
    auto normalized = normalize_patterns(patterns);
    if (normalized.empty()) return {};
    fsys::path file = work_dir / ".gitignore";
    std::string current;
    std::error_code ec;
    if (fsys::exists(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream buf;
        if (in) buf << in.rdbuf();
        // The input stream is tested, not buf, because copying an empty file sets the fail state
        // on buf alone.
        if (!in || in.bad())
            return fs::fs_fail("io_error", fmt::format("read {}: {}", file.string(), base::err::os_error_text(errno)));
        current = unify_line_ends(buf.str());
    }
    // Views into current, which must stay unchanged while they are used; the new text is therefore
    // built in next.
    std::vector<std::string_view> present;
    for (size_t pos = 0; pos < current.size();) {
        size_t nl = current.find('\n', pos);
        std::string_view line = base::text::trim(
            std::string_view(current).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (!line.empty() && !line.starts_with('#')) present.push_back(line);
        pos = nl == std::string::npos ? current.size() : nl + 1;
    }
    std::string next = current;
    // Without this line break the first added pattern would join an unfinished last line.
    if (!next.empty() && !next.ends_with('\n')) next += '\n';
    for (const auto& p : normalized)
        if (std::find(present.begin(), present.end(), p) == present.end()) next += p + "\n";
    // Compared with the unified text, so a CRLF file that needs no change keeps its line ends;
    // once written, it has LF throughout.
    if (next != current) {
        if (auto s = write_file_replacing(file, next); !s)
            return fs::fs_fail("io_error", fmt::format("write {}: {}", file.string(), s.error().message));
    }
    if (!untrack || !repo::is_repo(work_dir)) return {};
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    auto tracked = matching_index_paths(*repo, normalized);
    if (!tracked) return std::unexpected(tracked.error());
    if (tracked->empty()) return {};
    git_index* raw = nullptr;
    if (int rc = git_repository_index(&raw, repo->get()); rc < 0) return std::unexpected(git_err(rc));
    IndexPtr index(raw);
    // Removes entries from the index in memory, not the files in the work directory. Only
    // git_index_write stores the result, so an error in this loop leaves the index on disk as it
    // was.
    for (const auto& p : *tracked)
        if (int rc = git_index_remove_bypath(raw, p.c_str()); rc < 0) return std::unexpected(git_err(rc));
    if (int rc = git_index_write(raw); rc < 0) return std::unexpected(git_err(rc));
    return {};
}

}  // namespace vnkn_serve::git::ignore
