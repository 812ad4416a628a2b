// Fuzzes the TOML reader of template data files: the input is one document, read into a JSON value
// that must write out as JSON that reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"
#include "vexa/data_formats.hpp"

namespace {

constexpr std::size_t kMaxText = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = tpls::vexa::toml_to_json(text);
    if (!value) return 0;
    const std::string dumped = value->dump();
    auto back = base::json::parse(dumped);
    if (!back || *back != *value) {
        std::fprintf(stderr, "the value of a TOML document does not read back the same: %s\n", dumped.c_str());
        std::abort();
    }
    return 0;
}
