#pragma once
// The note the document export benchmarks export: sections of headings, marked text, links,
// footnotes, lists, a table, code and a quote, repeated to the size asked for.

#include <cstddef>
#include <string>

namespace export_bench {

inline std::string note(std::size_t bytes) {
    std::string md = "---\ntitle: Bench\n---\n\n";
    for (int s = 0; md.size() < bytes; ++s) {
        const std::string n = std::to_string(s);
        md += "# Section " + n + "\n\nA paragraph of section " + n +
              " with **strong**, *emphasis*, `code` and a [link](https://example.org/" + n +
              ") that runs on for a while so that lines wrap on the page.[^f" + n + "]\n\n";
        md += "- first item\n- second item with ==highlight==\n  - nested item\n- [x] done\n\n";
        md += "1. one\n2. two\n\n";
        md += "| Name | Value | Note |\n|:-----|------:|:----:|\n| a" + n + " | " + n + " | x |\n| b | 2 | y |\n\n";
        md += "```cpp\nint main() {\n  return " + n + ";\n}\n```\n\n";
        md += "> A quote with text.\n\n";
        md += "[^f" + n + "]: Footnote " + n + " text.\n\n";
    }
    return md;
}

}  // namespace export_bench
