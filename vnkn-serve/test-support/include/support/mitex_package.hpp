#pragma once
// A stand-in for the LaTeX typesetting package, written into a package cache so that no formula
// render or document export of a test fetches it from the registry.

#include <string>

#include "support/temp_dir.hpp"

namespace test_support {

// The stand-in below `cache` (a folder of `dir`); its scope adds nothing to the engine's own math.
inline void write_mitex_package(const TempDir& dir, const std::string& cache) {
    const std::string package = cache + "/typst-packages/preview/mitex-0.2.7/";
    dir.write(package + "typst.toml",
              "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\n"
              "authors = [\"t\"]\nlicense = \"MIT\"\ndescription = \"t\"\n");
    dir.write(package + "lib.typ", "#let mitex-scope = (:)\n");
}

}  // namespace test_support
