#pragma once
// The request forms of search and replace across the workspace, with their nested records.
// Nothing is checked beyond the JSON kinds: keywords, patterns, ranges and paths are the
// search's affair.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

namespace vnkn_serve::find {

namespace form = base::json::form;

// Search switches; every one may be left out (false), also from the array form.
struct FindOption {
    bool case_sensitive = false;
    bool whole_word = false;
    bool regex = false;

    bool operator==(const FindOption&) const = default;
};

// Which text is searched: the files as stored, or the visible text of the rendered notes.
enum class FindDomain { Source, Readable };

// The hit summaries of one file, as the search returned them; also the items of a preview answer.
struct PreviewSourceItem {
    std::string path;
    std::vector<std::string> summary;
};

// One hit chosen for replacement; ranges are not compared here.
struct MatchedPosition {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool replace = false;
    bool exclude = false;
};

struct FindedMatchFile {
    std::string path;
    // none or empty: every hit of the file
    std::optional<std::vector<MatchedPosition>> matched;
};

const form::Variants<FindDomain>& form_variants(std::type_identity<FindDomain>);
const form::Record<FindOption>& form_record(std::type_identity<FindOption>);
const form::Record<PreviewSourceItem>& form_record(std::type_identity<PreviewSourceItem>);
const form::Record<MatchedPosition>& form_record(std::type_identity<MatchedPosition>);
const form::Record<FindedMatchFile>& form_record(std::type_identity<FindedMatchFile>);

}  // namespace vnkn_serve::find

namespace vnkn_serve::httpd {

namespace form = base::json::form;

struct FindForm {
    std::string work_dir;
    std::string keyword;
    std::optional<find::FindOption> opts;
    // Files to search; none: a walk of the workspace.
    std::optional<std::vector<std::string>> files;
    // Comma-separated folders for the walk, used only without `files`.
    std::optional<std::string> include_dirs;
    std::optional<find::FindDomain> domain;
};

struct FindPreviewForm {
    std::string keyword;
    std::optional<find::FindOption> opts;
    std::string replaced;
    std::vector<find::PreviewSourceItem> source;
};

struct ReplaceForm {
    std::string work_dir;
    std::string keyword;
    std::optional<find::FindOption> opts;
    // none: replaced with the empty text
    std::optional<std::string> replaced;
    std::vector<find::FindedMatchFile> files;
};

const form::Record<FindForm>& form_record(std::type_identity<FindForm>);
const form::Record<FindPreviewForm>& form_record(std::type_identity<FindPreviewForm>);
const form::Record<ReplaceForm>& form_record(std::type_identity<ReplaceForm>);

}  // namespace vnkn_serve::httpd
