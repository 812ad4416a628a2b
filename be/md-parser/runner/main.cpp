// Runs every example of an example file through the parser and the test HTML renderer.
// Usage: md-spec-runner FILE [--options NAMES] [--verbose]
// Any failing example makes the run fail.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "md_parser/html_writer.hpp"
#include "md_parser/testing/example_file.hpp"

using namespace md_parser;

namespace {

// Unions the switches of a comma-separated list. For "tables,footnotes" the bits 1 << 1 and 1 << 2
// combine to 6. One unknown name discards the whole list, while a trailing comma is harmless
// because the remainder is then empty.
std::optional<Options> parse_names(std::string_view names) {
    Options options;
    while (!names.empty()) {
        std::size_t comma = names.find(',');
        // Without a comma the count is npos, and substr takes all that remains.
        std::string_view name = names.substr(0, comma);
        auto one = Options::from_name(name);
        if (!one) return std::nullopt;
        options.insert(*one);
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    return options;
}

}  // namespace

// Exits with 0 when no example failed, 1 when some did, and 2 when the arguments or the file could
// not be used.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: md-spec-runner FILE [--options NAMES] [--verbose]\n");
        return 2;
    }
    std::string path = argv[1];
    Options options = testing::options_for_file(path);
    bool verbose = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A trailing --options without a value does not match here and ends up reported as an
        // unknown argument.
        if (arg == "--options" && i + 1 < argc) {
            auto parsed = parse_names(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr, "unknown option name in \"%s\"; known: %.*s\n", argv[i],
                             static_cast<int>(Options::names_help().size()), Options::names_help().data());
                return 2;
            }
            // Replaces the set chosen from the file's path instead of adding to it.
            options = *parsed;
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    auto examples = testing::read_examples(path);
    if (!examples) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    std::size_t passed = 0, failed = 0;
    for (const auto& ex : *examples) {
        // Both sides go through the same normalisation, so differences it removes do not count as
        // failures.
        std::string got = testing::normalize_html(md_parser::render_html(ex.markdown, options));
        std::string want = testing::normalize_html(ex.html);
        if (got == want) {
            ++passed;
            continue;
        }
        ++failed;
        std::printf("example %zu (line %zu) failed\n", ex.number, ex.line);
        if (verbose) {
            std::printf("--- markdown\n%s--- expected\n%s\n--- got\n%s\n\n", ex.markdown.c_str(), want.c_str(),
                        got.c_str());
        }
    }
    std::printf("%zu passed, %zu failed\n", passed, failed);
    // A file that yields no examples also counts as success, as nothing failed.
    return failed == 0 ? 0 : 1;
}
