/*
 * Walks a text with an engine-neutral `find` function and builds replaced text from the groups it
 * returns. `replace_all` runs on `for_each_match`, copies the text between matches and passes each
 * match to `expand_replacement`, which resolves references through `append_group`. Match positions
 * are recovered by subtracting `text.data()` from the view of group 0, so `find` has to return
 * views into the same text.
 */
#include "base/regex/matches.hpp"

#include <charconv>

namespace base::regex {

namespace {

// Bytes of multi-byte characters do not count, so in "$é" the "$" starts no reference and is kept.
bool is_ref_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t char_length(unsigned char lead) {
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

// A `ref` of digits only is a number, anything else a name. The empty `ref` of "${}" also passes
// the digit test, but from_chars rejects it, as it does a number too large for size_t, and nothing
// is inserted.
void append_group(std::string& out, std::string_view ref, const Groups& groups, const GroupIndex& group_index) {
    std::size_t index = 0;
    if (ref.find_first_not_of("0123456789") == std::string_view::npos) {
        auto [ptr, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), index);
        if (ec != std::errc()) return;
    } else {
        auto named = group_index(ref);
        if (!named) return;
        index = *named;
    }
    if (index < groups.size() && groups[index]) out += *groups[index];
}

}  // namespace

Result<void> for_each_match(std::string_view text, const FindFrom& find,
                            const std::function<bool(const Groups&)>& on_match) {
    std::size_t search = 0;
    // End of the last reported match; unset at first, so an empty match at 0 is reported.
    std::optional<std::size_t> last_end;
    // An offset equal to the size is still tried, since an empty match can sit at the very end.
    while (search <= text.size()) {
        auto found = find(search);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found) break;
        const Groups& groups = **found;
        const auto start = static_cast<std::size_t>(groups[0]->data() - text.data());
        const auto end = start + groups[0]->size();
        const bool empty = start == end;
        // With "a*" on "ab": "a" is reported at 0-1, the empty match at 1 is passed over because
        // `last_end` is 1, and the empty match at 2 is reported.
        if (!(empty && last_end == start)) {
            if (!on_match(groups)) break;
            last_end = end;
        }
        if (!empty) {
            search = end;
        } else {
            if (end >= text.size()) break;
            // Stepping over a whole character keeps the offset on a UTF-8 boundary; a cut-off last
            // character can carry it past the end, which stops the loop.
            search = end + char_length(static_cast<unsigned char>(text[end]));
        }
    }
    return {};
}

void expand_replacement(std::string& out, std::string_view replacement, const Groups& groups,
                        const GroupIndex& group_index) {
    std::size_t i = 0;
    while (i < replacement.size()) {
        std::size_t dollar = replacement.find('$', i);
        if (dollar == std::string_view::npos) dollar = replacement.size();
        out.append(replacement.substr(i, dollar - i));
        if (dollar == replacement.size()) return;
        i = dollar + 1;
        if (i < replacement.size() && replacement[i] == '$') {
            out += '$';
            ++i;
            continue;
        }
        if (i < replacement.size() && replacement[i] == '{') {
            std::size_t close = replacement.find('}', i + 1);
            if (close != std::string_view::npos) {
                append_group(out, replacement.substr(i + 1, close - i - 1), groups, group_index);
                i = close + 1;
                continue;
            }
            // Without a "}" only the "$" is written and `i` stays on the brace, so "${x" comes out
            // unchanged.
            out += '$';
            continue;
        }
        std::size_t end = i;
        while (end < replacement.size() && is_ref_char(replacement[end])) ++end;
        if (end == i) {
            out += '$';
            continue;
        }
        append_group(out, replacement.substr(i, end - i), groups, group_index);
        i = end;
    }
}

Result<std::optional<std::string>> replace_all(std::string_view text, const FindFrom& find,
                                               std::string_view replacement, const GroupIndex& group_index) {
    std::string out;
    std::size_t copied = 0;
    bool matched = false;
    // `copied` is the end of the text already dealt with. Replacing "b" by "[$0]" in "abc" appends
    // "a", then "[b]", and the tail "c" after the walk.
    auto walked = for_each_match(text, find, [&](const Groups& groups) {
        const auto start = static_cast<std::size_t>(groups[0]->data() - text.data());
        out.append(text.substr(copied, start - copied));
        expand_replacement(out, replacement, groups, group_index);
        copied = start + groups[0]->size();
        matched = true;
        return true;
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (!matched) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

}  // namespace base::regex
