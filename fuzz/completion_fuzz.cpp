// Fuzzes the completion of what the editor is typing: the link channel's reading of a partial link
// (its kind, the wiki term, the Markdown term and its match), the relative link between two notes,
// the attribute token's class and the ranking of candidates, and the attribute vocabulary of a note.
// The input is four lines (keyword, note path, target path, attribute token) and a note whose lines
// are also the candidate names. The wiki term must be a part of the keyword; a relative link
// between normalised paths never begins with "/" or "./"; a ranking keeps to its limit; a note's
// vocabulary is sorted without repeats. A broken rule aborts the run like a crash does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_rules.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vantle_publish_core/attrs_lex.hpp"
#include "workspace/completion_terms.hpp"

namespace {

using fuzz_rules::broken;

constexpr std::size_t kMaxText = 8 * 1024;
constexpr std::size_t kLimit = 5;

std::string_view next_line_at(std::string_view& rest, char end) {
    const std::size_t cut = rest.find(end);
    const std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return line;
}

std::string_view next_line(std::string_view& rest) { return next_line_at(rest, '\n'); }

// A path as the walk of a workspace gives it: normalised, without "." or ".." steps.
bool walked_path(std::string_view path) {
    if (vnkn_serve::rel_path::normalize_rel_path(path) != path) return false;
    for (std::string_view rest = path; !rest.empty();) {
        const std::string_view step = next_line_at(rest, '/');
        if (step == "." || step == "..") return false;
    }
    return true;
}

bool sorted_unique(const std::vector<std::string>& items) {
    return std::adjacent_find(items.begin(), items.end(), std::greater_equal<>()) == items.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    namespace completion = vnkn_serve::workspace::completion;
    namespace lex = vantle_publish_core::attrs_lex;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view keyword = next_line(rest);
    const std::string_view from = next_line(rest);
    const std::string_view to = next_line(rest);
    const std::string_view token = next_line(rest);
    const std::string_view note = rest;

    (void)completion::infer_kind_legacy(keyword);
    const std::string inner = completion::extract_inner_term(keyword);
    if (keyword.find(inner) == std::string_view::npos) broken("wiki term is no part of the keyword", keyword);
    const std::string term = completion::link_term(keyword);
    (void)completion::match_of(term, std::string(from), std::string(to));

    // The index holds normalised paths only.
    if (walked_path(from) && walked_path(to)) {
        const std::string rel = completion::rel_path_between(from, to);
        if (rel.starts_with("/") || rel.starts_with("./")) broken("relative link begins with / or ./", rel);
    }

    std::vector<lex::Candidate> candidates;
    std::string_view lines = note;
    for (std::uint32_t uses = 1; !lines.empty() && candidates.size() < 64; ++uses)
        candidates.emplace_back(std::string(next_line(lines)), uses % 7);
    const auto kind = lex::classify_attrs_token(token);
    const std::string prefix = std::visit([](const auto& k) { return k.prefix; }, kind);
    for (const auto& ranked : {lex::rank_attr_candidates_classes(candidates, prefix, kLimit),
                               lex::rank_attr_candidates_keys(candidates, prefix, kLimit),
                               lex::rank_attr_candidates_values(candidates, prefix, kLimit),
                               lex::rank_attr_candidates_tags(candidates, prefix, kLimit)})
        if (ranked.size() > kLimit) broken("ranking longer than its limit", token);

    const lex::PostAttrsLex vocabulary = lex::extract_post_attrs_lex(note);
    for (const auto* list : {&vocabulary.tags, &vocabulary.classes, &vocabulary.keys})
        if (!sorted_unique(*list)) broken("vocabulary not sorted or with repeats", note);
    for (const auto& [key, values] : vocabulary.values)
        if (!sorted_unique(values)) broken("values of a key not sorted or with repeats", key);
    return 0;
}
