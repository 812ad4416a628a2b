// Writes every example of the given example files as one fuzzer input: two option bytes (the options
// the file is written for) followed by the example's Markdown.
// Usage: md-fuzz-seeds OUT_DIR EXAMPLE_FILE...

#include <cstdio>
#include <fstream>
#include <string>

#include "md_parser/testing/example_file.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR EXAMPLE_FILE...\n", argv[0]);
        return 2;
    }
    const std::string out_dir = argv[1];
    std::size_t written = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        auto examples = md_parser::testing::read_examples(path);
        if (!examples) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::uint32_t bits = md_parser::testing::options_for_file(path).bits();
        std::string stem = path.substr(path.find_last_of('/') + 1);
        stem = stem.substr(0, stem.find('.'));
        for (const auto& example : *examples) {
            const std::string name = out_dir + "/" + stem + "-" + std::to_string(example.number);
            std::ofstream out(name, std::ios::binary);
            out.put(static_cast<char>(bits & 0xFF));
            out.put(static_cast<char>(bits >> 8 & 0xFF));
            out << example.markdown;
            if (!out.flush()) {
                std::fprintf(stderr, "cannot write %s\n", name.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%zu seeds in %s\n", written, out_dir.c_str());
    return 0;
}
