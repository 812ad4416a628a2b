#pragma once
// New note ids and the content hashes of notes.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vantle_publish::lint {

using IdExists = std::function<bool(std::string_view)>;

// A new version-4 UUID that is neither in `known_ids` nor taken by `id_exists` (when given);
// added to `known_ids`.
std::string generate_unique_id(std::unordered_set<std::string>& known_ids, const IdExists& id_exists);

// The lower-case SHA-256 hex of the text's bytes.
std::string hash_contents(std::string_view text);

}  // namespace vantle_publish::lint
