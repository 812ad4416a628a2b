#pragma once
// The answers of search, replace and replace preview, with their JSON writers. Optional members
// without a value are left out, never written as null.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/writer.hpp"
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

struct ReplaceOut {
    std::vector<FoundedItem> items;
};

struct PreviewOut {
    std::vector<PreviewSourceItem> items;
};

void write_json(base::json::Writer& w, const MatchedItem& m);
void write_json(base::json::Writer& w, const FoundedItem& f);
void write_json(base::json::Writer& w, const PreviewSourceItem& p);
void write_json(base::json::Writer& w, const FindOut& r);
void write_json(base::json::Writer& w, const ReplaceOut& r);
void write_json(base::json::Writer& w, const PreviewOut& r);

// The member "items" of FindOut and ReplaceOut.
void write_items(base::json::Writer& w, const std::vector<FoundedItem>& items);

}  // namespace vnkn_serve::find
