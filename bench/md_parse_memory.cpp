// Peak memory of a parse alone: the notes of bench_docx_scaling's shapes at 4n, each parsed with
// every event pulled, in a process of its own so that no memory kept from an earlier parse hides
// the growth.
//   bench_md_parse_memory SHAPE   (list, quote, code, table or prose)
// Prints the note's size and the peak growth of the resident size while the parser lives.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "md_parser/parser.hpp"

namespace {

std::string list_note() {
    std::string out;
    for (std::size_t i = 0; i < 100000; ++i)
        out.append("- item ").append(std::to_string(i)).append(" with **some** text\n");
    return out;
}

std::string quote_note() {
    std::string out;
    for (std::size_t i = 0; i < 50000; ++i)
        out.append("> quoted ").append(std::to_string(i)).append(" with *some* text\n>\n");
    return out;
}

std::string code_note() {
    std::string out = "```python\n";
    for (std::size_t i = 0; i < 30000; ++i) out.append("    z = x * ").append(std::to_string(i)).append(" + y\n");
    return out + "```\n";
}

std::string table_note() {
    std::string out = "|";
    for (int c = 0; c < 200; ++c) out.append("h").append(std::to_string(c)).append("|");
    out += "\n|";
    for (int c = 0; c < 200; ++c) out += "---|";
    out += "\n";
    for (std::size_t r = 0; r < 2000; ++r) {
        out += "|";
        for (int c = 0; c < 200; ++c)
            out.append("c").append(std::to_string(r)).append("x").append(std::to_string(c)).append("|");
        out += "\n";
    }
    return out;
}

std::string prose_note() {
    std::string out;
    for (std::size_t i = 0; i < 50000; ++i) {
        const auto n = std::to_string(i);
        out.append("Paragraph ")
            .append(n)
            .append(" with *some* text and a [link](https://example.com/")
            .append(n)
            .append(").\n\n");
    }
    return out;
}

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + std::string_view(field).size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view shape = argc > 1 ? argv[1] : "list";
    const std::string note = shape == "quote"   ? quote_note()
                             : shape == "code"  ? code_note()
                             : shape == "table" ? table_note()
                             : shape == "prose" ? prose_note()
                                                : list_note();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS:");
    std::size_t events = 0;
    {
        md_parser::Parser parser(note, md_parser::Options::note_extensions());
        while (parser.next_event() != nullptr) ++events;
    }
    const long peak = status_kb("VmHWM:");
    std::printf("%-6s note %7.1f KB  events %8zu  peak growth %6.2f MB\n", std::string(shape).c_str(),
                static_cast<double>(note.size()) / 1024.0, events, static_cast<double>(peak - before) / 1024.0);
}
