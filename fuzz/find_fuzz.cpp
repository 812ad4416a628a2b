// Fuzzes the find patterns over random text. The input is an options byte (case-sensitive, whole
// word, regular expression), a keyword, a line break and the text searched. The keyword is made
// into the search's pattern and the summary's; every hit of the search's must lie inside the text, in text order,
// its matched words must be the text between its offsets, and its line and column must be those
// the line counter gives. A broken rule aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "find/hits.hpp"
#include "find/pattern.hpp"

namespace {

constexpr std::size_t kMaxText = 16 * 1024;
constexpr std::size_t kMaxHits = 200;

[[noreturn]] void broken(const char* rule, std::string_view keyword) {
    std::fprintf(stderr, "%s: keyword `%.*s`\n", rule, static_cast<int>(keyword.size()), keyword.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxText) return 0;
    const vnkn_serve::find::FindOption options{
        .case_sensitive = (data[0] & 1) != 0, .whole_word = (data[0] & 2) != 0, .regex = (data[0] & 4) != 0};
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = input.find('\n');
    if (cut == std::string_view::npos) return 0;
    const std::string_view keyword = input.substr(0, cut);
    const std::string_view text = input.substr(cut + 1);

    // The summary's pattern wraps the keyword in "<b>" and "</b>", so a keyword that is no pattern
    // on its own may still make one there ("+"): only its building is tried.
    volatile bool summary = vnkn_serve::find::build_regex(keyword, options, true).has_value();
    (void)summary;
    auto pattern = vnkn_serve::find::build_regex(keyword, options, false);
    if (!pattern) return 0;
    auto hits = vnkn_serve::find::find_in_str(text, *pattern, kMaxHits);
    if (!hits) return 0;
    vnkn_serve::find::LineCounter counter(text);
    std::uint64_t last = 0;
    for (const auto& hit : *hits) {
        if (hit.start > hit.end || hit.end > text.size()) broken("hit outside the text", keyword);
        if (hit.start < last) broken("hits out of order", keyword);
        last = hit.start;
        if (hit.matched_words != text.substr(hit.start, hit.end - hit.start))
            broken("matched words are not the text between the offsets", keyword);
        const auto at = vnkn_serve::find::line_col_at(text, hit.start);
        if (at.line != hit.line || at.column != hit.column) broken("line and column of a hit differ", keyword);
        if (counter.at(hit.start) != at) broken("line counter differs from line_col_at", keyword);
    }
    return 0;
}
