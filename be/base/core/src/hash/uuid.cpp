/*
 * Makes a random UUID as 36 lower-case characters; the buffer's 37th byte takes the terminating
 * NUL.
 */
#include "base/hash/uuid.hpp"

#include <uuid/uuid.h>

namespace base::hash {

std::string uuid_v4() {
    uuid_t bytes;
    ::uuid_generate_random(bytes);
    char text[37];
    ::uuid_unparse_lower(bytes, text);
    return std::string(text, 36);
}

}  // namespace base::hash
