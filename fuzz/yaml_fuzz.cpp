// Fuzzes the YAML reader: the input is one text, read into a node tree and into a JSON value by
// the direct reader. The two must agree: both fail, or both succeed with the same value (the tree
// converted to JSON). A difference aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/yaml/yaml.hpp"

namespace {

constexpr std::size_t kMaxText = 64 * 1024;

[[noreturn]] void disagree(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "the readers disagree (%.*s) on:\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto node = base::yaml::parse_node(text);
    auto direct = base::yaml::parse_json(text);
    if (!node) {
        if (direct) disagree("only the direct reader accepts it", text);
        return 0;
    }
    auto converted = base::yaml::to_json(*node);
    if (converted.has_value() != direct.has_value()) disagree("one of them fails", text);
    if (converted && *converted != *direct) disagree("different values", text);
    if (direct) {
        volatile std::size_t keep = direct->dump().size();
        (void)keep;
    }
    return 0;
}
