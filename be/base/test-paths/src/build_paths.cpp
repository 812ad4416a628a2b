/*
 * Wraps three paths fixed by compile-time macros in function-local statics, each built on the
 * first call and returned by reference after that.
 */
#include "support/build_paths.hpp"

namespace test_support {

const std::filesystem::path& source_dir() {
    static const std::filesystem::path dir = QUILLO_SOURCE_DIR;
    return dir;
}

const std::filesystem::path& binary_dir() {
    static const std::filesystem::path dir = QUILLO_BINARY_DIR;
    return dir;
}

const std::filesystem::path& testdata_dir() {
    static const std::filesystem::path dir = QUILLO_TESTDATA_DIR;
    return dir;
}

}  // namespace test_support
