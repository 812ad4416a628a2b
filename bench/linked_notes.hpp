#pragma once
// The workspace of the note metadata benchmarks: notes of about 4 KB in folders of 100, each with
// front matter, paragraphs and 40 wiki links, and an empty site configuration.

#include <filesystem>
#include <fstream>
#include <string>

namespace bench_support {

inline void write_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline void write_linked_notes(const std::filesystem::path& root, int notes) {
    write_file(root / "__vantle/vantle.yaml", "");
    for (int i = 0; i < notes; ++i) {
        std::string text = "---\nid: note" + std::to_string(i) + "\ntitle: Note " + std::to_string(i) +
                           "\ntags: [bench, t" + std::to_string(i % 7) + "]\n---\n\n# Note " + std::to_string(i) +
                           "\n\n";
        for (int p = 0; p < 40; ++p)
            text += "A paragraph with *emphasis*, `code` and a link to [[Note " + std::to_string((i + p + 1) % notes) +
                    "]].\n\n";
        write_file(root / ("folder" + std::to_string(i / 100)) / ("note" + std::to_string(i) + ".md"), text);
    }
}

}  // namespace bench_support
