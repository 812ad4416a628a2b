#pragma once
// What the pattern types share: the walk over successive matches of a text and the expansion of
// replacement templates.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace base::regex {

// One match: [0] is the whole match, [i] capturing group i (empty when the group took no part).
// The views point into the searched text.
using Groups = std::vector<std::optional<std::string_view>>;

// The leftmost match starting at or after a byte offset of the text it was made for.
using FindFrom = std::function<Result<std::optional<Groups>>(std::size_t from)>;

// The number of a named group; none for a name the pattern does not have.
using GroupIndex = std::function<std::optional<std::size_t>(std::string_view name)>;

// Calls `on_match` for each successive non-overlapping match of `text`, in order: an empty match
// right after the previous match is passed over, and after an empty match the next try starts one
// character on. `on_match` returns false to stop. Fails with the first failure of `find`.
Result<void> for_each_match(std::string_view text, const FindFrom& find,
                            const std::function<bool(const Groups&)>& on_match);

// Appends `replacement` with its references to `groups` expanded: "$n" and "${n}" insert group n
// ("$0" the whole match), "$name" and "${name}" the named group (a name runs over ASCII letters,
// digits and "_", so "$1a" names "1a"), "$$" one "$". A group that does not exist or took no part
// inserts nothing; a "$" that starts no reference stays as it is.
void expand_replacement(std::string& out, std::string_view replacement, const Groups& groups,
                        const GroupIndex& group_index);

// `text` with every match of `for_each_match` replaced by the expansion of `replacement`; none
// when nothing matched.
Result<std::optional<std::string>> replace_all(std::string_view text, const FindFrom& find,
                                               std::string_view replacement, const GroupIndex& group_index);

}  // namespace base::regex
