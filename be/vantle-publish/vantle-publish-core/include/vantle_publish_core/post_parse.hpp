#pragma once
// One Markdown note with front matter into a post.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "base/time/time.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::post_parse {

struct MarkdownPostInput {
    std::string source;
    std::string logical_path;  // normalised
    std::string default_title;
    std::int64_t default_created_at = 0;
    std::int64_t default_updated_at = 0;
    std::int64_t content_mtime_ns = 0;
    std::int64_t content_size = 0;
    std::optional<base::time::Zone> time_zone;  // absent: the local zone
};

// Fails only for front matter that is no YAML mapping.
base::Result<domain::PostItem> parse_markdown_post(const MarkdownPostInput& input);

// The first 12 hexadecimal digits of the SHA-256 of the text.
std::string post_item_id_from_logical_path(std::string_view logical_path);
std::string post_item_id_from_meta_id(std::string_view id);
// The id from `id` of the front matter (removed then) or from the path.
std::string resolve_post_item_id(std::string_view logical_path, base::json::Object& meta);
// Always removes `slug`.
std::string resolve_post_slug(std::string_view title, std::string_view logical_path, base::json::Object& meta);
std::string dir_from_logical_path(std::string_view logical_path);
std::optional<std::string> take_template_from_meta(base::json::Object& meta);
// Seconds of the first key holding a non-blank text; the keys are removed when it is a date.
std::optional<std::int64_t> parse_meta_datetime_timestamp(base::json::Object& meta,
                                                          const std::vector<std::string_view>& keys,
                                                          const base::time::Zone* time_zone);

}  // namespace vantle_publish_core::post_parse
