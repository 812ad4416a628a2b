#pragma once
// Where the media back end keeps a file named by its digest: two folder levels from the digest's
// first characters, so no folder grows huge.

#include <string>
#include <string_view>

namespace vantle_publish::fs_media_backend {

// "a/ab/abcdef0123456789" from a hex digest: its first character, its first two, then its first
// sixteen. `hex` holds at least sixteen characters.
inline std::string sharded_stem(std::string_view hex) {
    std::string out;
    out.reserve(21);
    out.append(hex.substr(0, 1)).append("/").append(hex.substr(0, 2)).append("/").append(hex.substr(0, 16));
    return out;
}

}  // namespace vantle_publish::fs_media_backend
