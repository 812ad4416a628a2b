#pragma once
// JSON forms of the post model and its parts: descriptors for the form reader and writers in
// declaration order.

#include <string>
#include <type_traits>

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
const base::json::form::Variants<PostsOrderBy>& form_variants(std::type_identity<PostsOrderBy>);
const base::json::form::Variants<PostsOrderDirection>& form_variants(std::type_identity<PostsOrderDirection>);

void write_json(base::json::Writer& w, const PostItem& post);
void write_json(base::json::Writer& w, const LinkItem& link);
void write_json(base::json::Writer& w, const BreadcrumbItem& crumb);
// Compact text, keys in declaration order.
std::string to_json_text(const PostItem& post);
}  // namespace vantle_publish_core::domain
