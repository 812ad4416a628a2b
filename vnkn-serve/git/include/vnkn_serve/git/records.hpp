/*
 * Plain value records that carry the answers of the git operations, such as those for status,
 * ignore rules, history and sync, which return them inside a Result. A caller can pass a record to
 * `write_json`, which hands it to `form::write`; the `form_record` overloads at the end tie each
 * struct to the table that describes its fields. The structs hold no shared state and own their
 * strings and lists, so a record stays valid after the repository it was read from is closed.
 */
#pragma once
// The success records of the git operations, field order as written on the wire, with their
// tables: `form::write` writes them, optional members without a value left out (the branch of
// a sync answer is written as null).

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

namespace vnkn_serve::git {

// A default-built record says "not a repository", so an empty `porcelain` means a clean tree only
// when `is_repo` is true.
struct GitStatusOut {
    bool is_repo = false;
    std::string porcelain;
    friend bool operator==(const GitStatusOut&, const GitStatusOut&) = default;
};

struct GitFileChange {
    std::string path;
    std::optional<std::string> old_path;
    std::string status;  // modified, added, deleted, renamed, untracked, conflicted
    bool is_dir = false;
    // Compares member by member, and the list comparisons of GitStatusDetailOut rely on it; a new
    // member has to be comparable too.
    friend bool operator==(const GitFileChange&, const GitFileChange&) = default;
};

struct GitStatusDetailOut {
    bool is_repo = false;
    std::optional<std::string> branch;
    // Equality of these lists depends on order: the same changes in another sequence make two
    // records unequal.
    std::vector<GitFileChange> staged;
    std::vector<GitFileChange> unstaged;
    std::vector<GitFileChange> untracked;
    friend bool operator==(const GitStatusDetailOut&, const GitStatusDetailOut&) = default;
};

struct GitTagOut {
    std::string tag;
    std::string oid;
    friend bool operator==(const GitTagOut&, const GitTagOut&) = default;
};

struct GitConflictReadOut {
    std::string ours;
    std::string theirs;
    friend bool operator==(const GitConflictReadOut&, const GitConflictReadOut&) = default;
};

struct GitIgnorePreviewOut {
    std::vector<std::string> tracked;
    friend bool operator==(const GitIgnorePreviewOut&, const GitIgnorePreviewOut&) = default;
};

struct GitDiffOut {
    std::string patch;
    friend bool operator==(const GitDiffOut&, const GitDiffOut&) = default;
};

struct RevItem {
    std::string oid;
    std::int64_t time = 0;
    // No value and an empty value are different states for `message` and `tags`: a record without
    // tags is unequal to one holding an empty list.
    std::optional<std::string> message;
    std::optional<std::vector<std::string>> tags;
    friend bool operator==(const RevItem&, const RevItem&) = default;
};

struct GitHistoryOut {
    // The `oid` of the last item is the `offset` for the next call of `revision::history`; after a
    // full page of twelve that is `items[11].oid`. An empty list has no last item, so check before
    // reading it.
    std::vector<RevItem> items;
    friend bool operator==(const GitHistoryOut&, const GitHistoryOut&) = default;
};

struct GitRevisionDiffOut {
    std::string diff_contents;
    std::int64_t time = 0;
    friend bool operator==(const GitRevisionDiffOut&, const GitRevisionDiffOut&) = default;
};

struct GitRevisionSeekOut {
    // A missing id is still a successful answer, separate from the error a Result can hold.
    std::optional<std::string> oid;
    friend bool operator==(const GitRevisionSeekOut&, const GitRevisionSeekOut&) = default;
};

struct GitRevisionExportOut {
    std::string dest_dir;
    std::uint32_t file_count = 0;
    friend bool operator==(const GitRevisionExportOut&, const GitRevisionExportOut&) = default;
};

struct GitRevisionExportFileOut {
    std::string dest_path;
    friend bool operator==(const GitRevisionExportFileOut&, const GitRevisionExportFileOut&) = default;
};

struct GitSyncOut {
    bool configured = false;
    std::optional<std::string> branch;  // written as null when absent
    // Both counts are unsigned, so compare them before subtracting: with `ahead` 1 and `behind` 3,
    // `ahead - behind` wraps to 18446744073709551614. They also share a type and sit side by side,
    // so swapping them in a positional initialiser compiles silently.
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
    std::string state;  // idle, conflict, ok
    std::optional<std::string> message;
    std::optional<std::vector<std::string>> conflicted_paths;
    friend bool operator==(const GitSyncOut&, const GitSyncOut&) = default;
};

struct GitSyncStatusOut {
    bool configured = false;
    std::optional<std::string> branch;
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
    // Zero is also the default of both counts, so read them together with this flag.
    bool has_tracking = false;
    std::string state;
    std::optional<std::string> message;
    std::optional<std::vector<std::string>> conflicted_paths;
    friend bool operator==(const GitSyncStatusOut&, const GitSyncStatusOut&) = default;
};

// The argument is an empty tag that only selects the overload. `std::type_identity` of one record
// does not convert to that of another, so a record without its own overload fails to compile
// instead of picking up a wrong table. Argument-dependent lookup finds these from other
// namespaces, because the record type lives in this one.
const base::json::form::Record<GitStatusOut>& form_record(std::type_identity<GitStatusOut>);
const base::json::form::Record<GitFileChange>& form_record(std::type_identity<GitFileChange>);
const base::json::form::Record<GitStatusDetailOut>& form_record(std::type_identity<GitStatusDetailOut>);
const base::json::form::Record<GitTagOut>& form_record(std::type_identity<GitTagOut>);
const base::json::form::Record<GitConflictReadOut>& form_record(std::type_identity<GitConflictReadOut>);
const base::json::form::Record<GitIgnorePreviewOut>& form_record(std::type_identity<GitIgnorePreviewOut>);
const base::json::form::Record<GitDiffOut>& form_record(std::type_identity<GitDiffOut>);
const base::json::form::Record<RevItem>& form_record(std::type_identity<RevItem>);
const base::json::form::Record<GitHistoryOut>& form_record(std::type_identity<GitHistoryOut>);
const base::json::form::Record<GitRevisionDiffOut>& form_record(std::type_identity<GitRevisionDiffOut>);
const base::json::form::Record<GitRevisionSeekOut>& form_record(std::type_identity<GitRevisionSeekOut>);
const base::json::form::Record<GitRevisionExportOut>& form_record(std::type_identity<GitRevisionExportOut>);
const base::json::form::Record<GitRevisionExportFileOut>& form_record(std::type_identity<GitRevisionExportFileOut>);
const base::json::form::Record<GitSyncOut>& form_record(std::type_identity<GitSyncOut>);
const base::json::form::Record<GitSyncStatusOut>& form_record(std::type_identity<GitSyncStatusOut>);

}  // namespace vnkn_serve::git
