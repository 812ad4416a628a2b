/*
 * Answers three theme calls from one navigation note: the link path to the current page, the whole
 * link tree with that path, and the previous and next links. Each call locks the engine, reads its
 * arguments into a record, resolves from_file to a logical path and fetches that note through the
 * cached post detail. The path and tree calls then search a NavTree, while the indicator call
 * walks a flat list of links. Both routes prefer links already kept in the cached detail and parse
 * its HTML only when there are none. Errors travel as base::Result and get the function's lead
 * text in the outer call.
 */
#include "vantle_publish_core/render/vexa_funcs/nav.hpp"

#include <optional>
#include <vector>

#include "base/json/form.hpp"
#include "base/log/log.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/white_space.hpp"
#include "render/vexa_funcs/func_support.hpp"
#include "render/vexa_funcs/post_lookup.hpp"
#include "tpls/vexa/args.hpp"
#include "vantle_publish_core/domain_json.hpp"
#include "vantle_publish_core/nav_tree.hpp"
#include "vantle_publish_core/render/doc_ir.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_detail.hpp"
#include "vantle_publish_core/wikilink.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace {

namespace form = base::json::form;
using base::json::Array;
using base::json::Object;
using base::json::Value;
using domain::LinkItem;
using nav_tree::NavNode;
using nav_tree::NavTree;

// merge holds extra links that nav_path appends only when the page was found by its section.
// cur_page_path is filled from the hidden __page_path argument, not from one of its own name.
struct NavPathArgs {
    std::string from_file;
    std::vector<LinkItem> merge;
    std::string cur_page_path;
};

struct NavIndicatorArgs {
    std::string from_file;
    std::string cur_page_path;
};

// from_file and __page_path must be present, while merge may be left out. The static record is
// built once, on the first call, so the returned reference stays valid afterwards.
const form::Record<NavPathArgs>& form_record(std::type_identity<NavPathArgs>) {
    static const form::Record<NavPathArgs> record{"NavPathArgs",
                                                  {
                                                      form::required<&NavPathArgs::from_file>("from_file"),
                                                      form::defaulted<&NavPathArgs::merge>("merge"),
                                                      form::required<&NavPathArgs::cur_page_path>("__page_path"),
                                                  }};
    return record;
}

const form::Record<NavIndicatorArgs>& form_record(std::type_identity<NavIndicatorArgs>) {
    static const form::Record<NavIndicatorArgs> record{
        "NavIndicatorArgs",
        {
            form::required<&NavIndicatorArgs::from_file>("from_file"),
            form::required<&NavIndicatorArgs::cur_page_path>("__page_path"),
        }};
    return record;
}

std::string debug_form(const NavPathArgs& a) {
    std::string merge;
    for (const auto& item : a.merge) {
        // An empty merge string marks the first item, so the comma goes only between items. The
        // std::string in the middle makes + join text, as two character pointers cannot be added.
        merge += (merge.empty() ? "" : ", ") + std::string("LinkItem { caption: ") +
                 base::text::debug_quote(item.caption) + ", url: " + base::text::debug_quote(item.url) + " }";
    }
    return "NavPathArgs { from_file: " + base::text::debug_quote(a.from_file) + ", merge: [" + merge +
           "], cur_page_path: " + base::text::debug_quote(a.cur_page_path) + " }";
}

std::string debug_form(const NavIndicatorArgs& a) {
    return "NavIndicatorArgs { from_file: " + base::text::debug_quote(a.from_file) +
           ", cur_page_path: " + base::text::debug_quote(a.cur_page_path) + " }";
}

// The navigation note's cached detail; the error texts of the navigation functions.
base::Result<std::shared_ptr<const doc_ir::CachedPostDetail>> fetch_nav_detail(
    const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, std::string_view from_file,
    const ::vexa::Args& args) {
    auto path = resolve_nav_from_file_logical_path(engine, from_file, args);
    if (!path) return std::unexpected(std::move(path.error()));
    // The note is fetched with the hidden arguments and its path only, so from_file and merge do
    // not reach the post lookup. A failed fetch keeps its cause chain in the message, while a null
    // detail, meaning that no post matched, gets a message of its own.
    auto detail = fetch_post_detail(engine, post_fetch_args_for_path(args, *path));
    if (!detail) {
        return base::err::fail("fetch post item failed: " + detail.error().display_chain());
    }
    if (!*detail) return base::err::fail("not found nav file");
    return *detail;
}

// Kept nodes win over the HTML, which saves parsing it. A detail with neither is an error rather
// than an empty tree.
base::Result<NavTree> nav_tree_of(const doc_ir::CachedPostDetail& detail) {
    if (const auto& nodes = detail.nav_nodes()) return NavTree(*nodes);
    if (auto html = detail.content_html()) return NavTree(nav_tree::parse_html_to_tree(*html));
    return base::err::fail("not found nav file content");
}

// The indexes in path are meaningful only for the tree they came from. A node without a link gets
// an empty url here, whereas nav_node_json writes null for it.
std::vector<LinkItem> link_items(const NavTree& tree, const std::vector<NavTree::NodeIndex>& path) {
    std::vector<LinkItem> items;
    for (const auto node : path) items.push_back({tree.text(node), tree.link(node).value_or(std::string())});
    return items;
}

// The section path with the merge items after it, "/" items dropped and runs of one URL kept once.
std::vector<LinkItem> merged(std::vector<LinkItem> items, const std::vector<LinkItem>& merge) {
    // With nothing to merge the items come back untouched, so a "/" item stays in. Otherwise both
    // lists are filtered: "/", "/a/" merged with "/a/", "/a/b/" gives "/a/", "/a/b/", with the
    // caption of the first "/a/". Only neighbours are compared, so a URL may turn up again later
    // in the list.
    if (merge.empty()) return items;
    items.insert(items.end(), merge.begin(), merge.end());
    std::vector<LinkItem> out;
    for (auto& item : items) {
        if (item.url == "/") continue;
        if (!out.empty() && out.back().url == item.url) continue;
        out.push_back(std::move(item));
    }
    return out;
}

Value link_items_json(const std::vector<LinkItem>& items) {
    Array out;
    out.reserve(items.size());
    for (const auto& item : items) {
        // emplace_back returns the new element, so the object is filled in place inside the array.
        Object& entry = out.emplace_back(Object{}).as_object();
        entry.emplace("caption", item.caption);
        entry.emplace("url", item.url);
    }
    return Value(std::move(out));
}

// Works depth first by calling itself for each child; a leaf still gets an empty children array.
Value nav_node_json(const NavNode& node) {
    Array children;
    for (const auto& child : node.children) children.push_back(nav_node_json(child));
    Object out;
    out["children"] = Value(std::move(children));
    out["link"] = node.link ? Value(*node.link) : Value();
    out["text"] = Value(node.text);
    return Value(std::move(out));
}

// The URL before "?" without trailing "index.html".
std::string_view page_key(std::string_view url) {
    // Without a "?" find gives npos and substr keeps the whole URL. For example,
    // "/docs/index.html?v=2" becomes "/docs/", the same key as "/docs/" itself; 10 is the length
    // of "index.html". A "#" part is kept. The result is a view into the argument, so that string
    // must outlive it.
    url = url.substr(0, url.find('?'));
    while (url.ends_with("index.html")) url.remove_suffix(10);
    return url;
}

// Reads the call's arguments into the record type Args and logs them only once they have parsed. A
// failure becomes a base::Error with the given context around it.
template <class Args>
base::Result<Args> read_nav_args(const ::vexa::Args& args, std::string_view context, std::string_view log_lead) {
    auto read = tpls::vexa::deserialize_vexa_args<Args>(args);
    if (!read) return std::unexpected(base::Error(read.error().to_string()).context(std::string(context)));
    base::log::debug(log_target, "{}{}", log_lead, debug_form(*read));
    return std::move(*read);
}

// Serves both nav_path and nav_tree: whole selects an object with nodes and paths instead of the
// bare path array. A page that matches nothing is no error and gives an empty path.
base::Result<Value> nav_path(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, const ::vexa::Args& args,
                             bool whole) {
    auto read = read_nav_args<NavPathArgs>(args, "parse nav_path arguments failed", "nav_path arg: ");
    if (!read) return std::unexpected(std::move(read.error()));
    auto detail = fetch_nav_detail(engine, read->from_file, args);
    if (!detail) return std::unexpected(std::move(detail.error()));
    auto tree = nav_tree_of(**detail);
    if (!tree) return std::unexpected(std::move(tree.error()));
    const auto exact = tree->get_link_path(read->cur_page_path);
    // The section search runs only when get_link_path finds nothing, so at most one of exact and
    // section is set.
    const auto section = exact ? std::nullopt : tree->matched_link_path(read->cur_page_path);
    std::vector<LinkItem> path = exact     ? link_items(*tree, *exact)
                                 : section ? link_items(*tree, *section)
                                           : std::vector<LinkItem>{};
    // An exact path is returned as it is and ignores merge, as does the paths entry of the tree
    // result below.
    if (!whole) return link_items_json(section ? merged(std::move(path), read->merge) : path);
    Array nodes;
    // Each child of the root becomes a top-level node; the root itself is not written.
    for (const auto node : tree->children(NavTree::root)) nodes.push_back(nav_node_json(tree->build_nav_node(node)));
    Object status;
    status["nodes"] = Value(std::move(nodes));
    status["paths"] = link_items_json(path);
    return Value(std::move(status));
}

// Finds the first link whose page_key equals the current page's and returns its neighbours. In a
// list of three, the first link yields only next and the last only prev; a page that is not in the
// list gives an empty object.
base::Result<Value> nav_indicator(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                  const ::vexa::Args& args) {
    auto read = read_nav_args<NavIndicatorArgs>(args, "parse nav_indicator arguments failed", "nav indicator arg: ");
    if (!read) return std::unexpected(std::move(read.error()));
    auto detail = fetch_nav_detail(engine, read->from_file, args);
    if (!detail) return std::unexpected(std::move(detail.error()));
    // Declared outside the branches because links may point at it until the loop ends.
    std::vector<doc_ir::FlatNavLink> parsed;
    const std::vector<doc_ir::FlatNavLink>* links = nullptr;
    if (const auto& kept = (*detail)->flat_nav_links()) {
        links = &*kept;
    } else if (auto html = (*detail)->content_html()) {
        parsed = doc_ir::extract_flat_nav_links(*html);
        links = &parsed;
    } else {
        return base::err::fail("not found nav file content");
    }
    // Both sides go through page_key, so a query string or index.html on either one does not
    // prevent a match.
    const std::string_view key = page_key(read->cur_page_path);
    Object out;
    for (std::size_t i = 0; i < links->size(); ++i) {
        if (page_key((*links)[i].path) != key) continue;
        auto item = [](const doc_ir::FlatNavLink& l) {
            Object entry;
            entry["link"] = Value(l.link);
            entry["title"] = Value(l.title);
            return Value(std::move(entry));
        };
        // The i > 0 test also keeps the unsigned i - 1 from wrapping round.
        if (i > 0) out.emplace("prev", item((*links)[i - 1]));
        if (i + 1 < links->size()) out.emplace("next", item((*links)[i + 1]));
        break;
    }
    return Value(std::move(out));
}

::vexa::Result<Value> with_lead(std::string lead, base::Result<Value> result) {
    // Only a failure gets the lead text; a value is moved into the vexa result type unchanged.
    if (!result) return ::vexa::fail(lead_in(std::move(lead), result.error()));
    return std::move(*result);
}

}  // namespace

// A value that parses as a wiki link is resolved against the current page. Anything else is taken
// as a logical path and only trimmed, so " docs/nav.md " gives "docs/nav.md". Existence is not
// checked here, and a blank value gives an empty path that fetch_post_core later rejects.
base::Result<std::string> resolve_nav_from_file_logical_path(
    const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, std::string_view from_file,
    const ::vexa::Args& args) {
    if (auto link = wikilink::parse_wikilink(from_file)) {
        return resolve_wikilink_logical_path(engine, link->target, args, "nav from_file");
    }
    return std::string(base::text::trim(from_file));
}

::vexa::Result<Value> FuncNavPath::call(const ::vexa::Args& args) const {
    // engine_ is a weak handle; the shared pointer from lock_engine keeps the engine alive for the
    // whole call. A failed lock is returned without the lead text.
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    return with_lead("call nav_path failed: ", nav_path(*engine, args, false));
}

::vexa::Result<Value> FuncNavTree::call(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    return with_lead("call nav_tree failed: ", nav_path(*engine, args, true));
}

::vexa::Result<Value> FuncNavIndicator::call(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    return with_lead("call nav_indicatory failed: ", nav_indicator(*engine, args));
}

}  // namespace vantle_publish_core::render::vexa_funcs
