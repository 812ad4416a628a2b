#pragma once
// Where a document export of a note goes, for the PDF and the DOCX route alike: the work-dir
// check, the file stem, the export folder under the cache root, and the paths the answer names.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/os/unique_fd.hpp"

namespace vnkn_serve::pdf {

// A refused export: codes "work_dir", "io", "invalid_page_preset", "invalid_page", "render" and
// "path".
struct PdfError {
    std::string code;
    std::string message;
};

// The canonical folder "workDir" names (links followed); "work_dir" with "work_dir is not a
// directory: {workDir}" when it names none.
std::expected<std::filesystem::path, PdfError> export_work_root(const std::string& work_dir);

// The last segment of the note's work-dir relative path without ".md" (else ".markdown"), every
// character other than an ASCII letter, digit or "-" made "_", "_" trimmed from both ends, at most
// 80 characters; "untitled" when nothing is left or there is no path.
std::string export_stem(const std::optional<std::string>& source_path);

// The folder `name` ("pdf-export", "docx-export") of the cache root: the given `cacheRoot`
// trimmed, which must be absolute ("path"), else the work-dir's "__vantle/cache", whose levels are
// opened and made beneath `work_root` without following a link. Made with its missing parents;
// "io" with "create {name} cache: {error}" when it cannot be.
struct ExportFolder {
    std::filesystem::path cache_root;
    std::filesystem::path path;  // as messages and answers name it: below "workDir" as received
    base::os::UniqueFd fd;
};
std::expected<ExportFolder, PdfError> open_export_folder(const std::filesystem::path& work_root,
                                                         const std::string& work_dir,
                                                         const std::optional<std::string>& cache_root,
                                                         const std::string& name);

// The folder answer paths are relative to: the given cache root, else the work-dir.
std::filesystem::path answer_base(const std::string& work_dir, const std::optional<std::string>& cache_root);

// `path` relative to `base`, compared component by component without touching the file system,
// "/"-separated and normalised; "path" with "output not under work_dir: {path}" when it does not
// begin with `base`.
std::expected<std::string, PdfError> to_posix_rel(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace vnkn_serve::pdf
