/*
 * Text helpers behind link completion. They guess the kind of link from what was typed, cut the
 * search term out of unfinished link syntax, grade a name and path against that term, and express
 * one workspace path relative to another. They work on their arguments alone and touch neither
 * index nor disk.
 */
#include <vector>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "quillo_utils/rel_path.hpp"
#include "workspace/completion_terms.hpp"

namespace vnkn_serve::workspace::completion {

namespace {

// The folder components of a path (all but the last component).
std::vector<std::string_view> folder_parts(std::string_view path) {
    // "a/b/c.md" gives "a" and "b"; "c.md" gives nothing. The parts are views into `path` and must
    // not outlive its text.
    std::vector<std::string_view> parts;
    const auto last = path.rfind('/');
    if (last == std::string_view::npos) return parts;
    std::string_view folder = path.substr(0, last);
    while (!folder.empty()) {
        const auto slash = folder.find('/');
        parts.push_back(folder.substr(0, slash));
        if (slash == std::string_view::npos) break;
        folder.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

CompletionLinkKind infer_kind_legacy(std::string_view keyword) {
    if (keyword.empty() || keyword.find("[[") != std::string_view::npos) return CompletionLinkKind::Wiki;
    // An opened bracket without "](" is still taken as a wiki link: "[foo" is Wiki, whereas
    // "[foo](ba" falls through to MdLink.
    if (keyword.starts_with('[') && keyword.find("](") == std::string_view::npos) return CompletionLinkKind::Wiki;
    // Matches either character alone, so "foo]" and "(x" also count as Markdown links.
    if (keyword.find_first_of("](") != std::string_view::npos) return CompletionLinkKind::MdLink;
    return CompletionLinkKind::Wiki;
}

std::string extract_inner_term(std::string_view keyword) {
    std::string_view term;
    // The last "[[" counts, and the term ends at a label or closing bracket: "see
    // [[Note#Part|label" gives "Note#Part", which the '#' step below cuts to "Note".
    if (const auto open = keyword.rfind("[["); open != std::string_view::npos) {
        term = keyword.substr(open + 2);
        term = base::text::trim(term.substr(0, term.find_first_of("|]")));
    } else {
        constexpr std::string_view kMarks = "![]^";
        term = keyword;
        const auto first = term.find_first_not_of(kMarks);
        term = first == std::string_view::npos ? std::string_view() : term.substr(first);
        // If nothing but marks was typed, the search finds no position, and adding 1 to npos wraps
        // to 0, leaving the term empty.
        term = term.substr(0, term.find_last_not_of(kMarks) + 1);
    }
    if (const auto hash = term.find('#'); hash != std::string_view::npos) term = base::text::trim(term.substr(0, hash));
    return std::string(term);
}

std::string link_term(std::string_view keyword) {
    std::string_view term = keyword;
    // Keeps what follows the last '(', so "![a](img/Cat)" becomes "img/cat"; without one the whole
    // keyword is the term.
    if (const auto open = term.rfind('('); open != std::string_view::npos) term = term.substr(open + 1);
    while (term.starts_with(')')) term.remove_prefix(1);
    while (term.ends_with(')')) term.remove_suffix(1);
    return base::text::to_lower(base::text::trim(term));
}

std::string rel_path_between(std::string_view from, std::string_view to) {
    from = rel_path::without_leading_slashes(from);
    to = rel_path::without_leading_slashes(to);
    const auto source = folder_parts(from);
    if (source.empty()) return std::string(to);
    const auto target = folder_parts(to);
    std::size_t shared = 0;
    while (shared < source.size() && shared < target.size() && source[shared] == target[shared]) ++shared;
    // Without a common leading folder the target path goes out as it is, with no ".." steps.
    if (shared == 0) return std::string(to);
    std::string joined;
    auto add = [&joined](std::string_view part) {
        if (!joined.empty()) joined += '/';
        joined += part;
    };
    // One ".." for each source folder below the shared ones, then the rest of the target: from
    // "notes/a/x.md" to "notes/b/y.md" this joins "../b/y.md".
    for (std::size_t i = shared; i < source.size(); ++i) add("..");
    for (std::size_t i = shared; i < target.size(); ++i) add(target[i]);
    const auto slash = to.rfind('/');
    add(slash == std::string_view::npos ? to : to.substr(slash + 1));
    return rel_path::normalize_rel_path(joined);
}

// The term must already be in lower case, as link_term() returns it. For "cat", "cats/dog.png"
// gets 0, "img/My cat.png" gets 1 through its name and "img/cats/dog.png" gets 2.
std::optional<std::uint8_t> match_of(std::string_view term, const std::string& name, const std::string& rel) {
    if (term.empty()) return 0;
    const std::string lower_name = base::text::to_lower(name);
    const std::string lower_rel = base::text::to_lower(rel);
    if (lower_name.starts_with(term) || lower_rel.starts_with(term)) return 0;
    if (contains(lower_name, term)) return 1;
    if (contains(lower_rel, term)) return 2;
    return std::nullopt;
}

}  // namespace vnkn_serve::workspace::completion
