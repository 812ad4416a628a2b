#pragma once
// Where a document export of a note goes: the file stem, the cache root with its export folder,
// and the paths the answer names.

#include <filesystem>
#include <optional>
#include <string>

namespace vnkn_serve::doc_export {

// The last segment of the note's work-dir relative path without ".md" (else ".markdown"), every
// character other than an ASCII letter, digit or "-" made "_", "_" trimmed from both ends, at most
// 80 characters; "untitled" when nothing is left or there is no path.
std::string export_stem(const std::optional<std::string>& source_path);

// `cacheRoot` trimmed when that leaves something; none otherwise.
std::optional<std::string> given_cache_root(const std::optional<std::string>& cache_root);

// The given cache root, else the work-dir's "__vantle/cache".
std::filesystem::path export_cache_root(const std::string& work_dir, const std::optional<std::string>& cache_root);

// The folder answer paths are relative to: the given cache root, else the work-dir.
std::filesystem::path answer_base(const std::string& work_dir, const std::optional<std::string>& cache_root);

// `written` relative to `base`, "/"-separated and normalised; none when it is not inside `base`.
std::optional<std::string> answer_path(const std::filesystem::path& base, const std::filesystem::path& written);

}  // namespace vnkn_serve::doc_export
