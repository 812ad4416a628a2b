#pragma once
// Where an export with scattered storage keeps a page, worked out here on its own so the tests
// check the dist server against the layout rather than against its own code.

#include <string>

#include "base/utils/utils.hpp"

namespace vantle_publish::test {

// "{dir}/{first two digits}/{next two digits}/{name}" of the SHA-256 of `name`.
inline std::string hashed(const std::string& dir, const std::string& name) {
    const std::string h = base::utils::sha256(name);
    return dir + "/" + h.substr(0, 2) + "/" + h.substr(2, 2) + "/" + name;
}

}  // namespace vantle_publish::test
