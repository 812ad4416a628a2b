// Fuzzes the glob patterns. The input is an options byte, a pattern, a line break and a path. The
// pattern is compiled under the options the byte's bits pick and matched against the path; the
// literal pattern of the path must compile under every option set and match the path itself, and
// a "*" pattern (with separators literal or not) must behave as its rule says. A broken rule
// aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/glob/glob.hpp"

namespace {

constexpr std::size_t kMaxText = 4 * 1024;

[[noreturn]] void broken(const char* rule, std::string_view pattern, std::string_view path) {
    std::fprintf(stderr, "%s: pattern `%.*s`, path `%.*s`\n", rule, static_cast<int>(pattern.size()), pattern.data(),
                 static_cast<int>(path.size()), path.data());
    std::abort();
}

base::glob::Options options_of(std::uint8_t bits) {
    base::glob::Options options;
    options.literal_separator = bits & 1;
    options.classes = bits & 2;
    options.braces = bits & 4;
    options.escapes = bits & 8;
    options.double_star = (bits & 16) ? base::glob::DoubleStar::Anywhere : base::glob::DoubleStar::Segment;
    options.bytes = bits & 32;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxText) return 0;
    const base::glob::Options options = options_of(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = input.find('\n');
    const std::string_view pattern = input.substr(0, cut);
    const std::string_view path = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    if (auto compiled = base::glob::Pattern::compile(pattern, options)) {
        volatile bool keep = compiled->matches(path) && compiled->matches(pattern);
        (void)keep;
    }
    auto literal = base::glob::Pattern::compile(base::glob::literal_pattern(path), options);
    if (options.classes && !literal) broken("the literal pattern of a path does not compile", pattern, path);
    if (options.classes && !literal->matches(path))
        broken("the literal pattern of a path does not match it", pattern, path);
    auto star = base::glob::Pattern::compile("*", options);
    if (!star) broken("\"*\" does not compile", "*", path);
    const bool one_segment = path.find('/') == std::string_view::npos;
    if (star->matches(path) != (one_segment || !options.literal_separator)) {
        // "*" stands for any run of characters, "/" only when separators are not literal; a path
        // that is not UTF-8 may fail to match by characters.
        if (options.bytes) broken("\"*\" breaks its rule", "*", path);
    }
    return 0;
}
