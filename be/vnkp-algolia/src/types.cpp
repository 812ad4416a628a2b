/*
 * Builds the identifier, JSON and log text of a search record, and turns loosely typed
 * configuration values into strings, optionals and language lists. The configuration readers share
 * one conversion to text and differ only in what they make of an empty result. A record is filled
 * in first, then given its identifier, then written as JSON.
 */
#include "types.hpp"

#include "base/json/writer.hpp"
#include "base/text/case.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/white_space.hpp"
#include "base/utils/utils.hpp"

namespace vnkp_algolia::types {

namespace json = base::json;

namespace {

// The key is written even for an absent value, so the object has the same keys for every record.
void write_optional(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
    w.key(key);
    if (text) {
        w.string(*text);
    } else {
        w.null();
    }
}

std::string debug_optional(const std::optional<std::string>& text) {
    return text ? base::text::debug_quote(*text) : std::string("none");
}

}  // namespace

void IndexDoc::update_id() { object_id = base::utils::md5(link + "-" + std::to_string(chunk_idx)); }

std::string IndexDoc::to_json() const {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("link").string(link);
    w.key("title").string(title);
    w.key("content").string(content);
    write_optional(w, "channel", channel);
    write_optional(w, "site", site);
    write_optional(w, "objectID", object_id);
    w.end_object();
    return out;
}

std::string IndexDoc::debug_text() const {
    return "IndexDoc { link: " + base::text::debug_quote(link) + ", title: " + base::text::debug_quote(title) +
           ", content: " + base::text::debug_quote(content) + ", channel: " + debug_optional(channel) +
           ", site: " + debug_optional(site) + ", chunk_idx: " + std::to_string(chunk_idx) +
           ", object_id: " + debug_optional(object_id) + " }";
}

std::string value_to_config_str(const json::Value& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.as_string();
    return value.dump();
}

std::optional<std::string> deserialize_optional_str(const json::Value& value) {
    std::string text = value_to_config_str(value);
    // Only the empty text counts as absent: 0 and false become "0" and "false", and blanks are
    // kept.
    if (text.empty()) return std::nullopt;
    return text;
}

std::string deserialize_body_selector(const json::Value& value) {
    std::string text = value_to_config_str(value);
    return text.empty() ? std::string(kDefaultBodySelector) : text;
}

std::vector<std::string> deserialize_languages(const json::Value& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const auto& item : value.as_array()) {
        if (!item.is_string()) continue;
        std::string code = normalize_algolia_language(item.as_string());
        if (!code.empty()) out.push_back(std::move(code));
    }
    return out;
}

std::string normalize_algolia_language(std::string_view code) {
    std::string lower = base::text::to_lower(base::text::trim(code));
    // Tested before the cut below, which would otherwise shorten "pt-br" to "pt".
    if (lower == "pt_br" || lower == "pt-br") return "pt-br";
    // Without a separator the search gives npos and substr keeps the whole code.
    return lower.substr(0, lower.find_first_of("-_"));
}

}  // namespace vnkp_algolia::types
