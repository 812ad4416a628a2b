/*
 * Ties the names that theme templates call to the function objects behind them and adds them to a
 * Vexa instance. The table is built anew for a registration and its entries are moved into the
 * instance. Functions that need the site get a weak pointer to it, so registering them does not
 * extend the engine's life.
 */
#include "vantle_publish_core/render/vexa_register.hpp"

#include <string>

#include "vantle_publish_core/render/vexa_funcs/config_urls.hpp"
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"
#include "vantle_publish_core/render/vexa_funcs/nav.hpp"
#include "vantle_publish_core/render/vexa_funcs/neighbors.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_funcs.hpp"
#include "vantle_publish_core/render/vexa_funcs/resources.hpp"
#include "vantle_publish_core/render/vexa_query.hpp"

namespace vantle_publish_core::render::vexa_register {

// The strings are the names templates use, so changing one breaks themes that call it. `config`,
// `has_config` and `page_query` take no engine: they work from the arguments of the call alone and
// keep answering after the engine is gone.
std::vector<NamedFunction> theme_api_functions(const std::weak_ptr<render::vexa_funcs::ThemeApiSite>& engine) {
    using namespace vexa_funcs;
    return {
        {"base_url", std::make_shared<const FuncBaseUrl>(engine)},
        {"asset_base_url", std::make_shared<const FuncAssetBaseUrl>(engine)},
        {"posts", std::make_shared<const FuncPosts>(engine)},
        {"post_neighbors", std::make_shared<const FuncPostNeighbors>(engine)},
        {"post_resources", std::make_shared<const FuncPostResources>(engine)},
        {"posts_resources", std::make_shared<const FuncPostsResources>(engine)},
        {"posts_tag_list", std::make_shared<const FuncPostsTagList>(engine)},
        {"posts_directory_list", std::make_shared<const FuncPostsDiretoryList>(engine)},
        {"post_meta", std::make_shared<const FuncPostMeta>(engine)},
        {"post_detail", std::make_shared<const FuncPostDetail>(engine)},
        {"has_post", std::make_shared<const FuncPostExist>(engine)},
        {"config", std::make_shared<const FuncLocalCfg>()},
        {"has_config", std::make_shared<const FuncLocalCfgExist>()},
        {"nav_indicator", std::make_shared<const FuncNavIndicator>(engine)},
        {"nav_path", std::make_shared<const FuncNavPath>(engine)},
        {"nav_tree", std::make_shared<const FuncNavTree>(engine)},
        {"page_query", std::make_shared<const vexa_query::FuncPageQuery>()},
    };
}

// The shared pointer turns into a weak one in the call below. The returned vector lives until the
// loop ends, so moving the functions out of it is sound.
void register_vexa_extensions(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, ::vexa::Vexa& te) {
    for (auto& [name, function] : theme_api_functions(engine))
        te.register_function(std::string(name), std::move(function));
}

}  // namespace vantle_publish_core::render::vexa_register
