#pragma once
// Posts for index tests, parsed from small notes, and the entries of index tables.

#include <gtest/gtest.h>

#include <string>

#include "vantle_publish_core/testing/note_post.hpp"

namespace vantle_publish_core::test {

// The value of a key in an index table; a failure and a default value when the key is absent.
template <class Map>
typename Map::mapped_type at(const Map& map, const typename Map::key_type& key) {
    const auto* value = map.find(key);
    if (!value) {
        ADD_FAILURE() << "no entry " << key;
        return {};
    }
    return *value;
}

}  // namespace vantle_publish_core::test
