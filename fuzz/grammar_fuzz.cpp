// Fuzzes the grammars of syntax packages and the package index: a grammar file (a .sublime-syntax
// YAML text or a TextMate JSON one, by the first input byte) is read and, when it reads, handed
// to a highlighter that highlights the code after the grammar (after a line holding only "====")
// in the grammar's language; the same text is also read as the package index and as a package
// manifest. Highlighted markup must be balanced spans; every package the index lists names its
// language. A broken rule aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_rules.hpp"
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"
#include "vantle_publish_core/render/code_highlight/grammar.hpp"
#include "vantle_publish_core/render/code_highlight/packages.hpp"

namespace {

using fuzz_rules::broken;

constexpr std::size_t kMaxText = 16 * 1024;
constexpr std::string_view kCode = "\n====\n";

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxText) return 0;
    namespace ch = vantle_publish_core::render::code_highlight;
    const bool textmate = (data[0] & 1) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = input.find(kCode);
    const std::string_view grammar_text = input.substr(0, cut);
    const std::string_view code =
        cut == std::string_view::npos ? std::string_view("a b") : input.substr(cut + kCode.size());

    if (auto index = ch::packages::parse_index(input))
        for (const auto& entry : index->packages)
            if (entry.lang.empty()) broken("listed package of no language", input);
    (void)ch::packages::parse_manifest(input);

    auto grammar = textmate ? ch::parse_textmate_json(grammar_text) : ch::parse_sublime_syntax(grammar_text);
    if (!grammar) return 0;
    const std::string language = !grammar->file_extensions.empty() ? grammar->file_extensions.front() : grammar->name;
    if (language.empty()) return 0;
    ch::CodeHighlightEngine engine(ch::CodeHighlightEngineOptions{.grammar_dir = {}});
    engine.add_syntax(std::move(*grammar));
    if (auto markup = engine.highlight_for_html_with(language, code))
        if (count(*markup, "<span") != count(*markup, "</span>")) broken("unbalanced spans", *markup);
    return 0;
}
