#pragma once
// The search record of one piece of a page, and the readers that turn the configured JSON
// values of the push's section into its fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace base::json {
class Writer;
}

namespace vnkp_algolia::types {

// One record of the index: the page's link and title, a piece of its text and the piece's
// position within the page.
struct IndexDoc {
    std::string link;
    std::string title;
    std::string content;
    std::optional<std::string> channel;
    std::optional<std::string> site;
    std::uint64_t chunk_idx = 0;
    std::optional<std::string> object_id;

    // Sets `object_id` to the MD5 of "{link}-{chunk_idx}" in lower-case hex, so the same page
    // and position always give the same identifier.
    void update_id();
    // The JSON object sent to the service: "link", "title", "content", "channel", "site",
    // "objectID" in this order, absent values as null; the position is not sent.
    std::string to_json() const;
    // Every field by its name, for log lines.
    std::string debug_text() const;
};

// A value as configuration text: null gives "", a string stays as it is, anything else gives
// its compact JSON text (42, true, ["a"]).
std::string value_to_config_str(const base::json::Value& value);
// Null or an empty text is absent; other values as `value_to_config_str`.
std::optional<std::string> deserialize_optional_str(const base::json::Value& value);
// Null or an empty text gives ".markdown-body"; other values as `value_to_config_str`.
std::string deserialize_body_selector(const base::json::Value& value);
// Only an array counts: its strings normalised by `normalize_algolia_language`, in order with
// duplicates kept; other elements and empty results are dropped.
std::vector<std::string> deserialize_languages(const base::json::Value& value);
// Trimmed and lower-cased; "pt-br" and "pt_br" give "pt-br", other codes are cut before their
// first "-" or "_" ("zh-CN" gives "zh"; "_x" gives "").
std::string normalize_algolia_language(std::string_view code);

// The application id and the admin key in effect, both non-empty. Never logged.
struct AlgoliaCredentials {
    std::string app_id;
    std::string admin_key;
};

inline constexpr std::string_view kDefaultBodySelector = ".markdown-body";

}  // namespace vnkp_algolia::types
