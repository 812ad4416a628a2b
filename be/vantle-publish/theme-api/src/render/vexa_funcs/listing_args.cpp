/*
 * Describes how theme call arguments are read into typed structs, and turns listing arguments back
 * into JSON or into the index's query. Each form_record overload is picked by its type_identity
 * parameter and returns one record that lives as long as the program. Reading through a record
 * sets the struct's members from the named keys; the functions at the end work on structs that are
 * already filled.
 */
#include "vantle_publish_core/render/vexa_funcs/listing_args.hpp"

#include "vantle_publish_core/domain_json.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace form = base::json::form;
using base::json::Array;
using base::json::Object;
using base::json::Value;

// The static is built on the first call, under the language's guarantee that concurrent first
// calls wait, and later calls return the same reference.
const form::Record<InnerPost>& form_record(std::type_identity<InnerPost>) {
    static const form::Record<InnerPost> record{"InnerPost",
                                                {
                                                    form::required<&InnerPost::id>("id"),
                                                    form::defaulted<&InnerPost::dir>("dir"),
                                                }};
    return record;
}

const form::Record<FetchPostsArgs>& form_record(std::type_identity<FetchPostsArgs>) {
    // The shared listing fields come from the domain's own list for theme calls, so a field added
    // there is read here too. Only "__post", the page's own post, is added on top, since the index
    // query has no such member.
    static const auto fields = [] {
        auto listed = domain::fetch_posts_fields<FetchPostsArgs>(domain::FetchPostsKeys::ThemeCall);
        listed.push_back(form::optional<&FetchPostsArgs::post>("__post"));
        return listed;
    }();
    static const form::Record<FetchPostsArgs> record{"FetchPostsArgs", fields};
    return record;
}

// FuncPosts reads one argument object twice, through this record for the page bounds and through
// the FetchPostsArgs record for the filters. The bounds then reach listing_query as separate
// parameters.
const form::Record<FetchPostsPageParams>& form_record(std::type_identity<FetchPostsPageParams>) {
    static const form::Record<FetchPostsPageParams> record{"FetchPostsPageParams",
                                                           {
                                                               form::defaulted<&FetchPostsPageParams::offset>("offset"),
                                                               form::defaulted<&FetchPostsPageParams::limit>("limit"),
                                                           }};
    return record;
}

const form::Record<PostsResourcesArgs>& form_record(std::type_identity<PostsResourcesArgs>) {
    static const form::Record<PostsResourcesArgs> record{"PostsResourcesArgs",
                                                         {
                                                             form::optional<&PostsResourcesArgs::kinds>("kinds"),
                                                             form::defaulted<&PostsResourcesArgs::offset>("offset"),
                                                             form::defaulted<&PostsResourcesArgs::limit>("limit"),
                                                         }};
    return record;
}

// All three keys are optional to the reader, so a call with neither "id" nor "path" passes here,
// and whoever uses the struct has to deal with that case.
const form::Record<PostResourcesArgs>& form_record(std::type_identity<PostResourcesArgs>) {
    static const form::Record<PostResourcesArgs> record{"PostResourcesArgs",
                                                        {
                                                            form::optional<&PostResourcesArgs::id>("id"),
                                                            form::optional<&PostResourcesArgs::path>("path"),
                                                            form::optional<&PostResourcesArgs::kinds>("kinds"),
                                                        }};
    return record;
}

// An unset prefix or max_depth means no such filter in the folder list, which is different from an
// empty prefix or a depth of 0.
const form::Record<PostsDirectorySetArgs>& form_record(std::type_identity<PostsDirectorySetArgs>) {
    static const form::Record<PostsDirectorySetArgs> record{
        "PostsDirectorySetArgs",
        {
            form::optional<&PostsDirectorySetArgs::prefix>("prefix"),
            form::optional<&PostsDirectorySetArgs::max_depth>("max_depth"),
        }};
    return record;
}

const form::Record<Params>& form_record(std::type_identity<Params>) {
    static const form::Record<Params> record{"Params", {form::required<&Params::id>("id")}};
    return record;
}

namespace {

// An unset text becomes a default-constructed Value, not an empty string, so the two stay distinct
// in the output.
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

Value optional_texts(const std::optional<std::vector<std::string>>& texts) {
    // No list and an empty list are kept apart: nullopt gives a default Value, while an empty
    // vector gives an empty array.
    if (!texts) return Value();
    Array out;
    out.reserve(texts->size());
    for (const auto& text : *texts) out.emplace_back(text);
    return Value(std::move(out));
}

// Works for an enum E that has a form_variants overload; the name written is the one in that
// table, so it follows the table if a variant is renamed there.
template <class E>
Value optional_variant(const std::optional<E>& value) {
    if (!value) return Value();
    return Value(std::string(form_variants(std::type_identity<E>{}).name_of(*value)));
}

}  // namespace

// Every key below is written even when its field is unset, so the object has the same shape for
// all queries. The page's post, exclude_ids, offset and limit are not part of it; two queries that
// differ only in those give equal JSON.
Value index_query_json(const FetchPostsArgs& args) {
    Object out;
    out.emplace("dir", optional_text(args.dir));
    out.emplace("tags", optional_texts(args.tags));
    out.emplace("exclude_tags", optional_texts(args.exclude_tags));
    out.emplace("draft", Value(args.draft));
    out.emplace("recursive", Value(args.recursive));
    out.emplace("include_myself", Value(args.include_myself));
    out.emplace("include_dir_index", Value(args.include_dir_index));
    out.emplace("order_by", optional_variant(args.order_by));
    out.emplace("order_direction", optional_variant(args.order_direction));
    return Value(std::move(out));
}

// Copies just the base part, so `post` does not survive the conversion. Callers that need it must
// go on reading it from `args`, as listing_query does when it excludes the current page. The copy
// also fixes the values: changes to `args` made afterwards do not reach the query.
base::Result<domain::FetchPostsArgs> to_index_query(const FetchPostsArgs& args) {
    return static_cast<const domain::FetchPostsArgs&>(args);
}

}  // namespace vantle_publish_core::render::vexa_funcs
