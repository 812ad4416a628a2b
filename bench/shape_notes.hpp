/*
 * Builds Markdown notes that each repeat one construct up to a given count, and reads single
 * fields of /proc/self/status. The builders depend on their count alone, so the same count gives
 * the same text in each run and growth in memory can be set against growth in the count. Numbers
 * in the text keep the repeated parts distinct, except in picture_note.
 */
#pragma once
// The note shapes whose memory the DOCX scaling and parse-memory benchmarks measure, and the
// process's own memory figures.

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace shape_notes {

// The width is fixed at 200 columns, so 10 rows make 2,000 body cells; cell "c3x17" is row 3,
// column 17. Zero rows leave the header and its delimiter line.
inline std::string table_note(std::size_t rows) {
    std::string out = "|";
    for (int c = 0; c < 200; ++c) out.append("h").append(std::to_string(c)).append("|");
    out += "\n|";
    for (int c = 0; c < 200; ++c) out += "---|";
    out += "\n";
    for (std::size_t r = 0; r < rows; ++r) {
        out += "|";
        for (int c = 0; c < 200; ++c)
            out.append("c").append(std::to_string(r)).append("x").append(std::to_string(c)).append("|");
        out += "\n";
    }
    return out;
}

inline std::string code_note(std::size_t lines) {
    std::string out = "```python\n";
    for (std::size_t i = 0; i < lines; ++i) {
        const auto n = std::to_string(i);
        switch (i % 5) {
            case 0: out += "def f" + n + "(x, y):\n"; break;
            case 1: out += "    z = x * " + n + " + y  # note " + n + " here\n"; break;
            case 2: out += "    s = \"v" + n + "\" + str(z)\n"; break;
            case 3: out += "    if z > " + n + ": return s\n"; break;
            default: out += "    return None\n";
        }
    }
    return out + "```\n";
}

inline std::string prose_note(std::size_t paragraphs) {
    std::string out;
    for (std::size_t i = 0; i < paragraphs; ++i) {
        const auto n = std::to_string(i);
        out += "Paragraph " + n + " with *some* text and a [link](https://example.com/" + n + ").\n\n";
    }
    return out;
}

inline std::string list_note(std::size_t items) {
    std::string out;
    for (std::size_t i = 0; i < items; ++i) out += "- item " + std::to_string(i) + " with **some** text\n";
    return out;
}

// The bare ">" line parts the paragraphs yet keeps them inside one block quote.
inline std::string quote_note(std::size_t paragraphs) {
    std::string out;
    for (std::size_t i = 0; i < paragraphs; ++i) out += "> quoted " + std::to_string(i) + " with *some* text\n>\n";
    return out;
}

// Every reference names the same file, so only the references grow, not the pictures.
inline std::string picture_note(std::size_t references) {
    std::string out;
    for (std::size_t i = 0; i < references; ++i) out += "![big](big.png)\n\n";
    return out;
}

// The field must include its colon, as "VmRSS:": atol then skips the blanks and stops before "
// kB". A field that is not found gives 0.
inline long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + std::string_view(field).size());
    return 0;
}

}  // namespace shape_notes
