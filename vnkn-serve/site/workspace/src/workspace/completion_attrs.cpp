/*
 * Completes attribute text from the vocabulary already used in the workspace. The keyword is first
 * classified as a tag, class, key or value token. A lexicon is then counted afresh from the listed
 * posts, and the table that fits the token's kind is ranked against the typed prefix.
 */
#include <array>
#include <map>
#include <variant>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "vantle_publish_core/attrs_lex.hpp"
#include "vantle_publish_core/engine.hpp"
#include "workspace/completion.hpp"
#include "workspace/completion_parts.hpp"

namespace vnkn_serve::workspace::completion {

namespace {

namespace lex = vantle_publish_core::attrs_lex;

// The keys of the attribute groups this system renders, offered before any note uses them.
constexpr std::array<std::string_view, 20> kBuiltInKeys = {
    "tc", "tl", "tr", "underline", "ul",      "inline", "block", "pa",     "px",         "py",
    "wh", "w",  "h",  "color",     "bgcolor", "corner", "font",  "target", "new-window", "new-tab"};

using Counts = std::map<std::string, std::uint32_t, std::less<>>;

// The attribute vocabulary of the listed posts with the number of times each text occurs.
struct Lexicon {
    // Seeded with count 0, so this tag is a candidate even when no post carries it.
    Counts tags{{"private", 0}};
    Counts classes;
    Counts keys;
    std::map<std::string, Counts, std::less<>> values;

    // Built-in keys start at 0 and gain counts in add(), so a key used in two posts' key lists can
    // be told from an unused one.
    Lexicon() {
        for (const auto key : kBuiltInKeys) keys.emplace(key, 0);
    }

    // Empty texts are dropped. A text seen for the first time is created at 0 and raised to 1.
    static void count(Counts& table, const std::string& text) {
        if (!text.empty()) ++table[text];
    }

    // Both tag lists feed one table, so a tag present in a post's own tags and in its attribute
    // tags counts twice.
    void add(const vantle_publish_core::domain::PostItem& post) {
        for (const auto& tag : post.tags) count(tags, tag);
        for (const auto& tag : post.attrs_lex.tags) count(tags, tag);
        for (const auto& name : post.attrs_lex.classes) count(classes, name);
        for (const auto& key : post.attrs_lex.keys) count(keys, key);
        for (const auto& [key, texts] : post.attrs_lex.values) {
            auto& table = values[key];
            for (const auto& text : texts) count(table, text);
        }
    }

    // The values recorded under every key equal to `key` but for ASCII letter case, counts added.
    Counts values_of(std::string_view key) const {
        // With "Color" holding red 2 and "color" holding red 1 and blue 1, the result is red 3 and
        // blue 1. An unknown key gives an empty table.
        Counts merged;
        for (const auto& [name, table] : values) {
            if (!base::text::eq_ignore_ascii_case(name, key)) continue;
            for (const auto& [text, n] : table) merged[text] += n;
        }
        return merged;
    }
};

// The map hands its entries over in text order, so the ranking gets the same input order for the
// same counts.
std::vector<lex::Candidate> candidates(const Counts& table) { return {table.begin(), table.end()}; }

}  // namespace

CompletionAttrsOut completion_attrs(const WorkspaceSession& session, const CompletionAttrsForm& form) {
    const auto kind = lex::classify_attrs_token(base::text::trim(form.keyword));
    Lexicon lexicon;
    const auto& index = *session.host->runtime()->engine()->index();
    for (const auto& post : index.fetch_items(completion_posts_query()).items) lexicon.add(*post);

    // Visitor with one overload per token kind; a kind added to the variant without an overload
    // here fails to compile.
    struct Rank {
        const Lexicon& lexicon;
        std::vector<std::string> operator()(const lex::Tag& t) const {
            return lex::rank_attr_candidates_tags(candidates(lexicon.tags), t.prefix, kMaxAttrItems);
        }
        std::vector<std::string> operator()(const lex::Class& c) const {
            return lex::rank_attr_candidates_classes(candidates(lexicon.classes), c.prefix, kMaxAttrItems);
        }
        std::vector<std::string> operator()(const lex::Key& k) const {
            return lex::rank_attr_candidates_keys(candidates(lexicon.keys), k.prefix, kMaxAttrItems);
        }
        std::vector<std::string> operator()(const lex::Value& v) const {
            return lex::rank_attr_candidates_values(candidates(lexicon.values_of(v.key)), v.prefix, kMaxAttrItems);
        }
    };
    return CompletionAttrsOut{std::visit(Rank{lexicon}, kind)};
}

}  // namespace vnkn_serve::workspace::completion
