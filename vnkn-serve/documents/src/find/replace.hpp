#pragma once
// Replace across files, at chosen hits or everywhere, and the preview of a replacement on hit
// summaries.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex/user_pattern.hpp"
#include "find/file_locks.hpp"
#include "find/ordered_ahead.hpp"
#include "quillo_utils/fs_error.hpp"
#include "quillo_utils/write_turns.hpp"
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::find {

// The replacement of the request's mode as a template of the engine: in regex mode `replaced` as
// sent ("$1", "${name}", "$$"), in plain mode every "$" doubled so it is inserted as sent; and the
// preview template "${0}<em>{replacement}</em>" when a replacement was sent.
struct Replacement {
    std::string text;
    std::optional<std::string> preview;
};
Replacement make_safe_replaced(const std::optional<std::string>& replaced, bool regex);

// The summary with its first hit of the summary pattern followed by the preview; as it is
// without a hit. "regex" when the engine fails.
fs::FsResult<std::string> preview_summary(const std::string& summary, const base::regex::UserPattern& summary_pattern,
                                          std::string_view preview);

// Every summary of `source` previewed, paths and order kept.
fs::FsResult<std::vector<PreviewSourceItem>> replace_preview(std::vector<PreviewSourceItem> source,
                                                             const base::regex::UserPattern& summary_pattern,
                                                             std::string_view preview);

struct ReplacePatterns {
    const base::regex::UserPattern& search;
    const base::regex::UserPattern& summary;
};

// The listed files of the canonical folder `root`, in order. Every path and every list of
// positions is checked before any file changes. Position mode replaces a range only when the
// pattern matches its whole text, and writes the file back; replace-all writes only a file that
// matched. Files are replaced whole beneath the folder (temporary file, rename, mode kept), one
// replace of a file at a time; they are read, changed and staged ahead on `pool` and put in place
// in the order listed. A file is put in place only while it is still what was read (under its
// turn of `turns`, which saves take too); one that changed meanwhile is left as it is and named in
// `skipped` with the reason "changed". The answer's items: the files of position mode, written,
// whose hits after the change are not all excluded. The first failure ends the request; files put
// in place before stay written and the failure's message ends with "; already replaced: " and
// their paths, comma-separated.
fs::FsResult<ReplaceOut> replace_in_files(const std::filesystem::path& root, const std::vector<FindedMatchFile>& files,
                                          const ReplacePatterns& patterns, const Replacement& replacement,
                                          FileLocks& locks, fs::WriteTurns& turns, const RunBlocking& pool);

}  // namespace vnkn_serve::find
