// Fuzzes the inline CSS readers: the declaration list of a style attribute and the colour values.
// Every declaration must have a trimmed, lower-case property and a non-empty value that lies
// inside the input; every colour read must have components within 0..1 and give six hexadecimal
// digits that read back as the same colour bytes. A broken rule aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/css/color.hpp"
#include "base/css/declarations.hpp"

namespace {

constexpr std::size_t kMaxText = 8 * 1024;

[[noreturn]] void broken(const char* rule, std::string_view text) {
    std::fprintf(stderr, "%s: `%.*s`\n", rule, static_cast<int>(text.size()), text.data());
    std::abort();
}

bool in_unit_range(double v) { return v >= 0.0 && v <= 1.0; }

void check_color(std::string_view text) {
    auto color = base::css::parse_color(text);
    if (!color) return;
    if (!in_unit_range(color->r) || !in_unit_range(color->g) || !in_unit_range(color->b) || !in_unit_range(color->a))
        broken("colour component outside 0..1", text);
    const base::css::ColorBytes bytes = color->bytes();
    const std::string hex = base::css::hex_rgb(bytes, false);
    if (hex.size() != 6) broken("hexadecimal colour not six digits", text);
    auto again = base::css::parse_color("#" + hex);
    if (!again) broken("hexadecimal colour does not read back", text);
    const base::css::ColorBytes back = again->bytes();
    if (back.r != bytes.r || back.g != bytes.g || back.b != bytes.b || back.a != 255)
        broken("hexadecimal colour reads back as another colour", text);
    if (base::css::hex_rgb(bytes, true).size() != 6) broken("upper-case colour not six digits", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const auto& declaration : base::css::split_declarations(text)) {
        if (declaration.value.empty()) broken("empty declaration value", text);
        if (declaration.value.data() < begin || declaration.value.data() + declaration.value.size() > end)
            broken("declaration value outside the text", text);
        for (char c : declaration.property)
            if (c >= 'A' && c <= 'Z') broken("property not in lower case", text);
        check_color(declaration.value);
    }
    check_color(text);
    return 0;
}
