/*
 * Gathers the attribute words a note uses and ranks such words for completion. Parsing the
 * Markdown gives a tree; one walk over it puts tags, classes, keys and key-value pairs into
 * `Sets`, preferring the text as written and falling back to the attributes held by the node. At
 * the end the sets are sorted, freed of repeats and copied into the result. Classifying a token
 * and ranking candidates work apart from that walk and keep no state.
 */
#include "vantle_publish_core/attrs_lex.hpp"

#include <algorithm>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "md_ast/ast.hpp"
#include "md_ext_attr/extend_attr.hpp"
#include "md_parser/options.hpp"

namespace vantle_publish_core::attrs_lex {
namespace {

// Views into the note and into its tree, sorted and made unique once at the end.
struct Sets {
    // Strings are made only when the final lists are built, so the tree must outlive this struct.
    std::vector<std::string_view> tags, classes, keys;
    std::vector<std::pair<std::string_view, std::string_view>> values;

    // A key without a value still counts as a key but adds no pair: `k=""` puts "k" into the keys
    // and leaves the values alone.
    void key_value(std::string_view key, std::string_view value) {
        if (key.empty()) return;
        keys.push_back(key);
        if (!value.empty()) values.emplace_back(key, value);
    }
};

template <class T>
void sort_unique(std::vector<T>& items) {
    // `std::unique` drops only neighbouring repeats, so the sort has to come first. Pairs sort by
    // key and then by value, which the grouping by key relies on.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

std::vector<std::string> to_list(std::vector<std::string_view>& views) {
    sort_unique(views);
    return {views.begin(), views.end()};
}

// The items of the group's first text as written; false when that text cannot be read.
bool record_raw(std::string_view source, md_ast::ByteRange range, Sets& sets) {
    // Rules out empty, inverted and overlong ranges before `substr`, which throws when the start
    // lies past the end of the text.
    if (range.start >= range.end || range.end > source.size()) return false;
    const std::string_view group = source.substr(range.start, range.end - range.start);
    const auto open = group.find('{');
    if (open == std::string_view::npos) return false;
    const auto close = group.find('}', open);
    if (close == std::string_view::npos) return false;
    // The + 1 keeps the closing brace: in "x{.a}" the braces are at 1 and 4, so 4 characters,
    // "{.a}", are parsed.
    auto parsed = md_ext_attr::extend_attr::parse_extend_attrs_from_str(group.substr(open, close - open + 1));
    if (!parsed) return false;
    for (const auto& item : parsed->value) {
        const std::string_view name = item.key.text;
        if (name.starts_with('.')) {
            // A lone "." names no class and is skipped, as is a lone "#" below.
            if (name.size() > 1) sets.classes.push_back(name.substr(1));
        } else if (name.starts_with('#')) {
            if (name.size() > 1) sets.tags.push_back(name.substr(1));
        } else {
            sets.key_value(name, item.value ? item.value->text : std::string_view{});
        }
    }
    // True even when the group held no usable item, so the caller does not fall back. Nothing is
    // added before any of the false returns, so a fallback never counts a group twice.
    return true;
}

void record_normalised(const md_ast::ext_attrs::ExtAttrs& ext, Sets& sets) {
    for (const auto& t : ext.tags) {
        if (!t.empty()) sets.tags.push_back(t);
    }
    for (const auto& c : ext.classes) {
        if (!c.empty()) sets.classes.push_back(c);
    }
    for (const auto& [k, v] : ext.attrs) sets.key_value(k, v);
}

struct Ranked {
    std::string shown;
    std::string lower;
    std::uint32_t count;
    int score;
};

// Keeps the candidates that contain the prefix in any letter case and orders them by score, lower
// first: 0 when the prefix starts the name, 1 when it occurs further in.
std::vector<std::string> rank(const std::vector<Candidate>& candidates, std::string_view prefix, std::size_t limit,
                              std::string_view marker) {
    const std::string wanted = base::text::to_lower(prefix);
    std::vector<Ranked> kept;
    for (const auto& [name, count] : candidates) {
        std::string shown = std::string(marker) + name;
        std::string lower = base::text::to_lower(shown);
        const bool has_bare = lower.starts_with('#') || lower.starts_with('.');
        // Both the marked and the bare form are compared, so "no" and ".no" each find ".note" with
        // score 0.
        const std::string_view bare = has_bare ? std::string_view(lower).substr(1) : std::string_view(lower);
        int score;
        if (wanted.empty()) {
            // Without a prefix every candidate gets the same score, which leaves the order to
            // count and name.
            score = 1;
        } else if (bare.starts_with(wanted) || lower.starts_with(wanted)) {
            score = 0;
        } else if (bare.find(wanted) != std::string_view::npos || lower.find(wanted) != std::string::npos) {
            score = 1;
        } else {
            continue;
        }
        kept.push_back({std::move(shown), std::move(lower), count, score});
    }
    // Better score first, then higher count, then name. For "no", node (5 uses) comes before note
    // (2), and annotate (9) comes last because it only contains the prefix. Names differing only
    // in letter case and equal in count keep their input order.
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score < b.score;
        if (a.count != b.count) return a.count > b.count;
        return a.lower < b.lower;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kept.size() && i < limit; ++i) out.push_back(std::move(kept[i].shown));
    return out;
}

}  // namespace

PostAttrsLex post_attrs_lex_from_ast(const md_ast::ast::MdAst& ast) {
    Sets sets;
    const std::string_view source = ast.text();
    ast.tree.traverse(ast.tree.root(), [&](md_ast::ast::NodeId id, bool opening) {
        // Acting on the opening visit alone keeps a node from being recorded again when the walk
        // leaves it.
        if (!opening) return;
        const auto* ext = ast.tree[id].ext();
        if (!ext) return;
        if (!record_raw(source, ext->group_range, sets)) record_normalised(*ext, sets);
    });
    PostAttrsLex lex{to_list(sets.tags), to_list(sets.classes), to_list(sets.keys), {}};
    sort_unique(sets.values);
    // The inner loop moves `i` past all pairs of one key, so the outer loop has no step of its
    // own. (k,a), (k,b), (m,c) become k: a, b and m: c.
    for (std::size_t i = 0; i < sets.values.size();) {
        const std::string_view key = sets.values[i].first;
        std::vector<std::string>& values = lex.values[std::string(key)];
        for (; i < sets.values.size() && sets.values[i].first == key; ++i) values.emplace_back(sets.values[i].second);
    }
    return lex;
}

// The tree is local, which is fine because the result holds strings of its own.
PostAttrsLex extract_post_attrs_lex(std::string_view markdown) {
    auto ast = md_ast::ast::MdAst::new_with_options(markdown, md_parser::Options::note_extensions());
    ast.parse_vantle_ext();
    return post_attrs_lex_from_ast(ast);
}

// The first character decides before "=" is looked for, so ".a=b" is the class "a=b". "k = v"
// gives key "k" and value " v": only the key is trimmed on both sides. "=x" has no key before the
// sign and becomes the key "=x".
AttrsCompletionKind classify_attrs_token(std::string_view token) {
    const std::string_view t = base::text::trim(token);
    if (t.starts_with('.')) return Class{std::string(t.substr(1))};
    if (t.starts_with('#')) return Tag{std::string(t.substr(1))};
    if (const auto eq = t.find('='); eq != std::string_view::npos) {
        const std::string_view key = base::text::trim(t.substr(0, eq));
        if (!key.empty()) return Value{std::string(key), std::string(t.substr(eq + 1))};
    }
    return Key{std::string(t)};
}

// The four rankings differ only in the marker put before each name, so candidates for classes and
// tags are expected without "." or "#".
std::vector<std::string> rank_attr_candidates_classes(const std::vector<Candidate>& candidates, std::string_view prefix,
                                                      std::size_t limit) {
    return rank(candidates, prefix, limit, ".");
}
std::vector<std::string> rank_attr_candidates_keys(const std::vector<Candidate>& candidates, std::string_view prefix,
                                                   std::size_t limit) {
    return rank(candidates, prefix, limit, "");
}
std::vector<std::string> rank_attr_candidates_values(const std::vector<Candidate>& candidates, std::string_view prefix,
                                                     std::size_t limit) {
    return rank(candidates, prefix, limit, "");
}
std::vector<std::string> rank_attr_candidates_tags(const std::vector<Candidate>& candidates, std::string_view prefix,
                                                   std::size_t limit) {
    return rank(candidates, prefix, limit, "#");
}

}  // namespace vantle_publish_core::attrs_lex
