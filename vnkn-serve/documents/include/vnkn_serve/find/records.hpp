#pragma once
// The answers of search, replace and replace preview, with their tables (written by
// `form::write`). Optional members without a value are left out, never written as null.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <type_traits>

#include "base/json/form.hpp"
#include "vnkn_serve/find/forms.hpp"

namespace vnkn_serve::find {

// One hit.
struct MatchedItem {
    // HTML: context around the hit, the hit in <b>…</b>.
    std::string summary;
    // The matched text as in the searched text.
    std::string matched_words;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // 1-based, in the source text; the column counts Unicode scalar values.
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    // Set by the replace route.
    std::optional<std::string> replaced;
    std::optional<bool> exclude;
    // Readable domain.
    std::optional<std::uint64_t> text_start;
    std::optional<std::uint64_t> text_end;
    std::optional<std::uint64_t> source_start;
    std::optional<std::uint64_t> source_end;
    // [from, to) of the element holding a hit the reader does not see.
    std::optional<std::array<std::uint64_t, 2>> host_range;
    std::optional<std::string> role;
};

// The hits of one file.
struct FoundedItem {
    std::string path;
    std::vector<MatchedItem> matched;
};

struct FindOut {
    std::vector<FoundedItem> items;
};

// A listed file a replace left as it was, and why.
struct SkippedFile {
    std::string path;
    std::string reason;
};

// The reason of a file that changed on disk after the replace read it.
inline constexpr std::string_view kSkippedChanged = "changed";

struct ReplaceOut {
    std::vector<FoundedItem> items;
    // Left out when no file was skipped.
    std::optional<std::vector<SkippedFile>> skipped;
};

struct PreviewOut {
    std::vector<PreviewSourceItem> items;
};

const base::json::form::Record<MatchedItem>& form_record(std::type_identity<MatchedItem>);
const base::json::form::Record<FoundedItem>& form_record(std::type_identity<FoundedItem>);
const base::json::form::Record<FindOut>& form_record(std::type_identity<FindOut>);
const base::json::form::Record<SkippedFile>& form_record(std::type_identity<SkippedFile>);
const base::json::form::Record<ReplaceOut>& form_record(std::type_identity<ReplaceOut>);
const base::json::form::Record<PreviewOut>& form_record(std::type_identity<PreviewOut>);

}  // namespace vnkn_serve::find
