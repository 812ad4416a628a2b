#pragma once
// Theme functions over a listing of posts: one page of it with its total (posts), how many listed
// posts carry each tag (posts_tag_list) and the folders of the listed posts (posts_directory_list).

#include <cstdint>
#include <memory>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/render/context.hpp"
#include "vantle_publish_core/render/vexa_funcs/listing_args.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_funcs {

// One page of a listing and the number of posts that matched before paging.
struct ListingPage {
    std::vector<context::PostView> items;
    std::uint64_t total = 0;
};

// VANTLE_DRAFT, when set, decides `draft` ("1" lists drafts, any other value does not); the
// site's default tag exclusion is merged into `exclude_tags`.
void apply_site_listing_rules(FetchPostsArgs& args, const render::vexa_funcs::ThemeApiSite& engine);

// `dir` trimmed and resolved against the current post's folder into "/a/b/" form.
base::Result<void> resolve_fetch_posts_dir(FetchPostsArgs& args);

// The page of the listing the arguments ask for; the current post is left out unless
// `include_myself`.
base::Result<ListingPage> fetch_posts_page(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                           const ::vexa::Args& args, std::uint64_t offset, std::uint64_t limit);
// As above over the arguments already gathered into one object (`args` names them in logs).
base::Result<ListingPage> fetch_posts_page(const render::vexa_funcs::ThemeApiSite& engine,
                                           const base::json::Value& object, const ::vexa::Args& args,
                                           std::uint64_t offset, std::uint64_t limit);
// The index query of a listing, the site's rules applied.
base::Result<domain::FetchPostsArgs> listing_query(const render::vexa_funcs::ThemeApiSite& engine,
                                                   const base::json::Value& object, const ::vexa::Args& args,
                                                   std::uint64_t offset, std::uint64_t limit);
// The listed posts themselves.
base::Result<domain::PageOut<domain::SharedPost>> fetch_listed_posts(const render::vexa_funcs::ThemeApiSite& engine,
                                                                     const base::json::Value& object,
                                                                     const ::vexa::Args& args, std::uint64_t offset,
                                                                     std::uint64_t limit);

// posts(offset, limit, ...query): {"items": [post views], "total": n}, each answer kept by the
// engine until the index changes.
class FuncPosts final : public ::vexa::Function {
public:
    explicit FuncPosts(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    ::vexa::Result<std::shared_ptr<const base::json::Value>> call_shared(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

// posts_tag_list(...query): {tag: count}
class FuncPostsTagList final : public ::vexa::Function {
public:
    explicit FuncPostsTagList(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

// posts_directory_list(prefix, max_depth, ...query): the listed posts' folders, sorted, without
// "/_" folders.
class FuncPostsDiretoryList final : public ::vexa::Function {
public:
    explicit FuncPostsDiretoryList(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine)
        : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

// The page as {"items": [post views], "total": n}.
base::json::Value listing_json(const ListingPage& page);

}  // namespace vantle_publish_core::render::vexa_funcs
