/*
 * Draws random ids until one is free in the caller's set and for the optional lookup, and hashes
 * text.
 */
#include "lint/ids.hpp"

#include "base/hash/digest.hpp"
#include "base/hash/uuid.hpp"

namespace vantle_publish::lint {

std::string generate_unique_id(std::unordered_set<std::string>& known_ids, const IdExists& id_exists) {
    for (;;) {
        std::string id = base::hash::uuid_v4();
        // An empty id_exists must be skipped, since calling an empty std::function throws.
        if (known_ids.contains(id) || (id_exists && id_exists(id))) continue;
        known_ids.insert(id);
        return id;
    }
}

std::string hash_contents(std::string_view text) { return base::hash::sha256_hex(text); }

}  // namespace vantle_publish::lint
