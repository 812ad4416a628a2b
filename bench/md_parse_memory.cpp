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
#include "shape_notes.hpp"

int main(int argc, char** argv) {
    const std::string_view shape = argc > 1 ? argv[1] : "list";
    using namespace shape_notes;
    const std::string note = shape == "quote"   ? quote_note(50000)
                             : shape == "code"  ? code_note(30000)
                             : shape == "table" ? table_note(2000)
                             : shape == "prose" ? prose_note(50000)
                                                : list_note(100000);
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
