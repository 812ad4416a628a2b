#pragma once
// One content file classified and, when it is a note, loaded into a post; and the two readings
// the synchroniser makes beside it. All block on the file system: the synchroniser runs the
// parse on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish::storage::fs_sync::parse {

struct ParsedPost {
    vantle_publish_core::domain::PostItem post;
    std::filesystem::path path;  // as passed in
    // The note's reference definitions, each label once, from the text the post was parsed from.
    std::vector<std::pair<std::string, std::string>> ref_defs;
};
struct LegacyIndexYaml {};
struct ParseFailed {};  // already logged
struct OtherFile {};
using ParsedFile = std::variant<ParsedPost, LegacyIndexYaml, ParseFailed, OtherFile>;

// Whether the path's extension is "md" in any ASCII case.
bool is_markdown(const std::filesystem::path& path);

// A note (".md" in any case) loaded with the given logical path, modification time and size,
// with its reference definitions; a file named exactly index.yaml is LegacyIndexYaml and
// anything else OtherFile, both unread. A note that does not load logs ERROR
// "parse markdown failed: {}: {}" and is ParseFailed.
ParsedFile parse_file_to_parsed(const std::filesystem::path& path, const publish_runtime::PublishRuntime& runtime,
                                std::string logical_path, std::uint64_t mtime_ns, std::uint64_t size);

// Logs ERROR "parse markdown failed: {}: {}" for a note that did not load.
void log_parse_failure(const std::filesystem::path& path, const base::Error& error);

// The (label, URL) pairs of a note's text, each label once.
std::vector<std::pair<std::string, std::string>> ref_defs_of_text(std::string_view markdown);

struct FileStat {
    std::uint64_t mtime_ns = 0;  // 0 before 1970
    std::uint64_t size = 0;
};
// Links followed. Error "stat failed: {}".
base::Result<FileStat> file_stat(const std::filesystem::path& path);
// The same of the notes `paths[begin, end)` into `stats`: each note is looked up in its folder,
// which is opened once for the neighbours that share it (a note whose folder does not open is
// looked up by its whole path, as `file_stat` does).
void file_stats(const std::vector<std::filesystem::path>& paths, std::size_t begin, std::size_t end,
                std::vector<base::Result<FileStat>>& stats);

// The (label, URL) pairs of the note's reference definitions, each label once. Error
// "read markdown for ref_defs: {}" (also for text that is not UTF-8).
base::Result<std::vector<std::pair<std::string, std::string>>> extract_ref_defs_from_path(
    const std::filesystem::path& path);

}  // namespace vantle_publish::storage::fs_sync::parse
