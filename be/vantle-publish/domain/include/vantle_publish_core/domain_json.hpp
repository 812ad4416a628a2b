#pragma once
// JSON forms of the post model and its parts: descriptors for the form reader and writers in
// declaration order.

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::content_resources {
const base::json::form::Variants<ContentResourceKind>& form_variants(std::type_identity<ContentResourceKind>);
const base::json::form::Variants<ContentResourceVia>& form_variants(std::type_identity<ContentResourceVia>);
const base::json::form::Record<ContentResourceRef>& form_record(std::type_identity<ContentResourceRef>);
void write_json(base::json::Writer& w, const ContentResourceRef& ref);
void write_json(base::json::Writer& w, const ContentResource& resource);
}  // namespace vantle_publish_core::content_resources

namespace vantle_publish_core::outgoing_links {
const base::json::form::Record<OutgoingLinkRef>& form_record(std::type_identity<OutgoingLinkRef>);
void write_json(base::json::Writer& w, const OutgoingLinkRef& link);
}  // namespace vantle_publish_core::outgoing_links

namespace vantle_publish_core::attrs_lex {
const base::json::form::Record<PostAttrsLex>& form_record(std::type_identity<PostAttrsLex>);
void write_json(base::json::Writer& w, const PostAttrsLex& lex);
}  // namespace vantle_publish_core::attrs_lex

namespace vantle_publish_core::domain {
const base::json::form::Record<PostItem>& form_record(std::type_identity<PostItem>);
const base::json::form::Record<LinkItem>& form_record(std::type_identity<LinkItem>);
const base::json::form::Record<FetchPostsArgs>& form_record(std::type_identity<FetchPostsArgs>);

// Which keys of the listing query a table reads: all of them, or those a theme call gives (no
// "exclude_ids", "offset" and "limit": the listing sets them).
enum class FetchPostsKeys : std::uint8_t { All, ThemeCall };

// The one field table of the listing query, for R: the query itself or a record built on it, which
// appends fields of its own. In order: "dir", "tags", "exclude_tags", "draft", "recursive",
// "include_myself", "include_dir_index", "exclude_ids", "order_by", "order_direction", "offset",
// "limit".
template <class R>
    requires std::derived_from<R, FetchPostsArgs>
std::vector<base::json::form::Field<R>> fetch_posts_fields(FetchPostsKeys keys) {
    namespace form = base::json::form;
    const bool all = keys == FetchPostsKeys::All;
    std::vector<form::Field<R>> fields{
        form::optional<&FetchPostsArgs::dir>("dir"),
        form::optional<&FetchPostsArgs::tags>("tags"),
        form::optional<&FetchPostsArgs::exclude_tags>("exclude_tags"),
        form::defaulted<&FetchPostsArgs::draft>("draft"),
        form::defaulted<&FetchPostsArgs::recursive>("recursive"),
        form::defaulted<&FetchPostsArgs::include_myself>("include_myself"),
        form::defaulted<&FetchPostsArgs::include_dir_index>("include_dir_index"),
    };
    if (all) fields.push_back(form::optional<&FetchPostsArgs::exclude_ids>("exclude_ids"));
    fields.push_back(form::optional<&FetchPostsArgs::order_by>("order_by"));
    fields.push_back(form::optional<&FetchPostsArgs::order_direction>("order_direction"));
    if (all) {
        fields.push_back(form::defaulted<&FetchPostsArgs::offset>("offset"));
        fields.push_back(form::defaulted<&FetchPostsArgs::limit>("limit"));
    }
    return fields;
}
const base::json::form::Variants<PostsOrderBy>& form_variants(std::type_identity<PostsOrderBy>);
const base::json::form::Variants<PostsOrderDirection>& form_variants(std::type_identity<PostsOrderDirection>);

void write_json(base::json::Writer& w, const PostItem& post);
void write_json(base::json::Writer& w, const LinkItem& link);
void write_json(base::json::Writer& w, const BreadcrumbItem& crumb);
// Compact text, keys in declaration order.
std::string to_json_text(const PostItem& post);
}  // namespace vantle_publish_core::domain
