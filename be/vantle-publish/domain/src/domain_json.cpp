/*
 * Describes the publishing types for JSON form handling and writes them out as JSON text. For
 * several types a static record or variant table names the fields or enum values, while a matching
 * write_json overload emits them. A post is the largest value: its writer calls the helpers and
 * the overloads of the nested types to produce one object. Tables and writers are kept in step by
 * hand, so a renamed or added field must be changed in both.
 */
#include "vantle_publish_core/domain_json.hpp"

namespace vantle_publish_core {
namespace form = base::json::form;
using base::json::Writer;

namespace {

// The call to write_json depends on T, so argument-dependent lookup finds the overload in the
// namespace of the element type. That lets one helper serve types from different namespaces.
template <class T>
void write_list(Writer& w, const std::vector<T>& items) {
    w.begin_array();
    for (const auto& item : items) write_json(w, item);
    w.end_array();
}

// Strings go straight to the writer, as plain strings have no write_json overload here for
// write_list to use.
void write_strings(Writer& w, const std::vector<std::string>& items) {
    w.begin_array();
    for (const auto& s : items) w.string(s);
    w.end_array();
}

// An unset value leaves out the key altogether instead of writing null. An empty string is still
// written.
void write_optional(Writer& w, std::string_view key, const std::optional<std::string>& value) {
    if (value) w.key(key).string(*value);
}

}  // namespace

namespace content_resources {

// These names must match what kind_name returns, since the writers below use that function and not
// this table. A new kind needs an entry in both places.
const form::Variants<ContentResourceKind>& form_variants(std::type_identity<ContentResourceKind>) {
    static const form::Variants<ContentResourceKind> v{{"image", ContentResourceKind::Image},
                                                       {"audio", ContentResourceKind::Audio},
                                                       {"video", ContentResourceKind::Video},
                                                       {"other", ContentResourceKind::Other}};
    return v;
}

// Mirrors via_name, which the writers use for the same field; the two spellings have to stay
// equal.
const form::Variants<ContentResourceVia>& form_variants(std::type_identity<ContentResourceVia>) {
    static const form::Variants<ContentResourceVia> v{{"image", ContentResourceVia::Image},
                                                      {"link", ContentResourceVia::Link}};
    return v;
}

// The three required fields are the ones the writer emits unconditionally. alt and title are
// optional here and skipped by the writer when unset, so both sides agree on absence.
const form::Record<ContentResourceRef>& form_record(std::type_identity<ContentResourceRef>) {
    static const form::Record<ContentResourceRef> r{"ContentResourceRef",
                                                    {
                                                        form::required<&ContentResourceRef::kind>("kind"),
                                                        form::required<&ContentResourceRef::src>("src"),
                                                        form::required<&ContentResourceRef::via>("via"),
                                                        form::optional<&ContentResourceRef::alt>("alt"),
                                                        form::optional<&ContentResourceRef::title>("title"),
                                                    }};
    return r;
}

void write_json(Writer& w, const ContentResourceRef& ref) {
    w.begin_object();
    w.key("kind").string(kind_name(ref.kind));
    w.key("src").string(ref.src);
    w.key("via").string(via_name(ref.via));
    write_optional(w, "alt", ref.alt);
    write_optional(w, "title", ref.title);
    w.end_object();
}

// Carries the fields of a reference plus the url and optional details. Width, height and external
// appear only when set, so a missing external differs from false, and a width of 0 would still be
// written.
void write_json(Writer& w, const ContentResource& r) {
    w.begin_object();
    w.key("kind").string(kind_name(r.kind));
    w.key("src").string(r.src);
    w.key("via").string(via_name(r.via));
    w.key("url").string(r.url);
    write_optional(w, "alt", r.alt);
    write_optional(w, "title", r.title);
    if (r.width) w.key("width").u64(*r.width);
    if (r.height) w.key("height").u64(*r.height);
    if (r.external) w.key("external").boolean(*r.external);
    w.end_object();
}

}  // namespace content_resources

namespace outgoing_links {

// The two column fields are defaulted while line is required, so input that gives a line without
// columns still fits the record. The writer emits the columns regardless.
const form::Record<OutgoingLinkRef>& form_record(std::type_identity<OutgoingLinkRef>) {
    static const form::Record<OutgoingLinkRef> r{"OutgoingLinkRef",
                                                 {
                                                     form::required<&OutgoingLinkRef::raw>("raw"),
                                                     form::required<&OutgoingLinkRef::line>("line"),
                                                     form::defaulted<&OutgoingLinkRef::column>("column"),
                                                     form::defaulted<&OutgoingLinkRef::end_column>("end_column"),
                                                     form::required<&OutgoingLinkRef::snippet>("snippet"),
                                                 }};
    return r;
}

void write_json(Writer& w, const OutgoingLinkRef& link) {
    w.begin_object();
    w.key("raw").string(link.raw);
    w.key("line").u64(link.line);
    w.key("column").u64(link.column);
    w.key("end_column").u64(link.end_column);
    w.key("snippet").string(link.snippet);
    w.end_object();
}

}  // namespace outgoing_links

namespace attrs_lex {

// With all four lists defaulted, an empty object is a valid input and describes a post without
// attributes.
const form::Record<PostAttrsLex>& form_record(std::type_identity<PostAttrsLex>) {
    static const form::Record<PostAttrsLex> r{"PostAttrsLex",
                                              {
                                                  form::defaulted<&PostAttrsLex::tags>("tags"),
                                                  form::defaulted<&PostAttrsLex::classes>("classes"),
                                                  form::defaulted<&PostAttrsLex::keys>("keys"),
                                                  form::defaulted<&PostAttrsLex::values>("values"),
                                              }};
    return r;
}

void write_json(Writer& w, const PostAttrsLex& lex) {
    w.begin_object();
    w.key("tags");
    write_strings(w, lex.tags);
    w.key("classes");
    write_strings(w, lex.classes);
    w.key("keys");
    write_strings(w, lex.keys);
    // values is an object that maps each key to an array of strings, for example
    // {"color":["red","blue"]}. It is closed by the first end_object below, the outer object by
    // the second.
    w.key("values").begin_object();
    for (const auto& [key, values] : lex.values) {
        w.key(key);
        write_strings(w, values);
    }
    w.end_object();
    w.end_object();
}

}  // namespace attrs_lex

namespace domain {

// Required fields form the core of a post; template, prev_id and next_id may be absent, and the
// defaulted ones fall back to their member defaults. The aliases date and updated name the same
// members as created_at and updated_at, but the writer uses only the main names.
const form::Record<PostItem>& form_record(std::type_identity<PostItem>) {
    static const form::Record<PostItem> r{"PostItem",
                                          {
                                              form::required<&PostItem::id>("id"),
                                              form::required<&PostItem::title>("title"),
                                              form::required<&PostItem::meta>("meta"),
                                              form::required<&PostItem::dir>("dir"),
                                              form::required<&PostItem::logical_path>("logical_path"),
                                              form::required<&PostItem::slug>("slug"),
                                              form::required<&PostItem::summary>("summary"),
                                              form::required<&PostItem::created_at>("created_at").alias("date"),
                                              form::required<&PostItem::updated_at>("updated_at").alias("updated"),
                                              form::required<&PostItem::draft>("draft"),
                                              form::required<&PostItem::tags>("tags"),
                                              form::required<&PostItem::weight>("weight"),
                                              form::optional<&PostItem::template_>("template"),
                                              form::optional<&PostItem::prev_id>("prev_id"),
                                              form::optional<&PostItem::next_id>("next_id"),
                                              form::defaulted<&PostItem::content_resources>("content_resources"),
                                              form::defaulted<&PostItem::outgoing_links>("outgoing_links"),
                                              form::defaulted<&PostItem::attrs_lex>("attrs_lex"),
                                              form::defaulted<&PostItem::content_mtime_ns>("content_mtime_ns"),
                                              form::defaulted<&PostItem::content_size>("content_size"),
                                          }};
    return r;
}

const form::Record<LinkItem>& form_record(std::type_identity<LinkItem>) {
    static const form::Record<LinkItem> r{"LinkItem",
                                          {
                                              form::required<&LinkItem::caption>("caption"),
                                              form::required<&LinkItem::url>("url"),
                                          }};
    return r;
}

// The field list comes from a shared template and is asked for with all keys, so new arguments
// belong there and not here. It is a static declared before the record because the record is built
// from it.
const form::Record<FetchPostsArgs>& form_record(std::type_identity<FetchPostsArgs>) {
    static const auto fields = fetch_posts_fields<FetchPostsArgs>(FetchPostsKeys::All);
    static const form::Record<FetchPostsArgs> r{"FetchPostsArgs", fields};
    return r;
}

// Both "created_at" and "date" select CreatedAt, matching the alias that the post record gives to
// that field.
const form::Variants<PostsOrderBy>& form_variants(std::type_identity<PostsOrderBy>) {
    static const form::Variants<PostsOrderBy> v{{"default", PostsOrderBy::Default},
                                                {"updated_at", PostsOrderBy::UpdatedAt},
                                                {"created_at", PostsOrderBy::CreatedAt},
                                                {"date", PostsOrderBy::CreatedAt},
                                                {"title", PostsOrderBy::Title}};
    return v;
}

const form::Variants<PostsOrderDirection>& form_variants(std::type_identity<PostsOrderDirection>) {
    static const form::Variants<PostsOrderDirection> v{{"asc", PostsOrderDirection::Asc},
                                                       {"desc", PostsOrderDirection::Desc}};
    return v;
}

// Begin and end calls must balance, and each key must be followed by exactly one value. Helpers
// such as write_strings and write_list write a whole array, so they come directly after their key.
void write_json(Writer& w, const PostItem& p) {
    w.begin_object();
    w.key("id").string(p.id);
    w.key("title").string(p.title);
    // Meta is wrapped in a JSON value first, so the writer can emit it whole, whatever keys it
    // holds.
    w.key("meta").value(base::json::Value(p.meta));
    w.key("dir").string(p.dir);
    w.key("logical_path").string(p.logical_path);
    w.key("slug").string(p.slug);
    w.key("summary").string(p.summary);
    w.key("created_at").i64(p.created_at);
    w.key("updated_at").i64(p.updated_at);
    w.key("draft").boolean(p.draft);
    w.key("tags");
    write_strings(w, p.tags);
    w.key("weight").i64(p.weight);
    // These three keys are missing from the output when unset; a post without neighbours therefore
    // has neither prev_id nor next_id.
    write_optional(w, "template", p.template_);
    write_optional(w, "prev_id", p.prev_id);
    write_optional(w, "next_id", p.next_id);
    w.key("content_resources");
    // An empty list is still written as [], unlike the optional fields above, so readers of the
    // output can count on the key.
    write_list(w, p.content_resources);
    w.key("outgoing_links");
    write_list(w, p.outgoing_links);
    w.key("attrs_lex");
    write_json(w, p.attrs_lex);
    w.key("content_mtime_ns").i64(p.content_mtime_ns);
    w.key("content_size").i64(p.content_size);
    w.end_object();
}

void write_json(Writer& w, const LinkItem& link) {
    w.begin_object();
    w.key("caption").string(link.caption);
    w.key("url").string(link.url);
    w.end_object();
}

// Both flags are copied from the item as they stand. Nothing here derives them from the position
// in a list, so they must be set before writing. An empty url is written as "" and not left out.
void write_json(Writer& w, const BreadcrumbItem& c) {
    w.begin_object();
    w.key("title").string(c.title);
    w.key("url").string(c.url);
    w.key("is_first").boolean(c.is_first);
    w.key("is_last").boolean(c.is_last);
    w.end_object();
}

// The writer is built on the local string, which collects the output and is then returned, so each
// call yields one complete, separate JSON object.
std::string to_json_text(const PostItem& post) {
    std::string out;
    Writer w(out);
    write_json(w, post);
    return out;
}

}  // namespace domain
}  // namespace vantle_publish_core
