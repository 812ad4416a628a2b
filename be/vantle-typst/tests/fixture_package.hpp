#pragma once
// A stand-in for the mitex package in a cache folder: its scope holds the given definitions.

#include "support/temp_dir.hpp"

#include <string>
#include <string_view>

namespace vantle_typst::testing {

inline void write_fixture_package(const test_support::TempDir& cache, std::string_view scope = "(:)") {
    cache.write("typst-packages/preview/mitex-0.2.7/typst.toml",
                "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\nauthors = [\"t\"]\n"
                "license = \"MIT\"\ndescription = \"t\"\n");
    cache.write("typst-packages/preview/mitex-0.2.7/lib.typ", "#let mitex-scope = " + std::string(scope) + "\n");
}

}  // namespace vantle_typst::testing
