#pragma once
// The folders of the checkout and the build that tests read from, fixed when the build is
// configured: the source tree, the build folder, and the external test data (QUILLO_TESTDATA_DIR,
// by default `../shared/testdata` beside the source tree). Absolute paths; the references stay valid
// for the life of the process.

#include <filesystem>

namespace test_support {

const std::filesystem::path& source_dir();
const std::filesystem::path& binary_dir();
const std::filesystem::path& testdata_dir();

}  // namespace test_support
