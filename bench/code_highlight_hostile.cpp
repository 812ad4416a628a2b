// Hostile input for the highlighter, each case at size n and 4n: deeply nested embedded grammars,
// a single line of 256 KiB and 1 MiB, and a grammar with a pattern that backtracks badly. Prints the
// time of one highlighting call and whether it gave markup or stopped at the engine's bounds.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"
#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

namespace ch = vantle_publish_core::render::code_highlight;
using Clock = std::chrono::steady_clock;

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A script element in HTML in a tagged template of JavaScript, n levels deep.
std::string nested_embeds(std::size_t levels) {
    return repeat("let t = html`\n<script>\n", levels) + "let core = 1;\n" + repeat("</script>\n`;\n", levels);
}

// JavaScript template literals nested n deep on one line.
std::string nested_templates(std::size_t levels) {
    return "let s = " + repeat("`a${", levels) + "x" + repeat("}b`", levels) + ";\n";
}

// One line of minified-looking code of about `bytes` bytes.
std::string long_code_line(std::size_t bytes) {
    const std::string piece = "a=b+c*(d-e)/f[g];h(i,\"j\",3.5);";
    return repeat(piece, bytes / piece.size()) + "\n";
}

std::string long_string_line(std::size_t bytes) { return "let s = \"" + std::string(bytes, 'x') + "\";\n"; }

// Lines that each make the pattern backtrack without reaching Oniguruma's retry limits; the "b"
// past the failing place keeps the search from being skipped as hopeless.
std::string backtracking_lines(std::size_t lines) { return repeat(std::string(90, 'a') + "!b\n", lines); }

constexpr const char* backtracking_grammar = R"(name: Backtrack
scope: source.backtrack
file_extensions: [backtrack]
contexts:
  main:
    - match: 'a*a*a*b'
      scope: x.backtrack
)";

struct Case {
    const char* name;
    const char* token;
    std::string (*make)(std::size_t);
    std::size_t n;
};

}  // namespace

int main() {
    auto set = ch::SyntaxSet::with_builtin(ch::builtin_grammar_dir());
    auto grammar = ch::parse_sublime_syntax(backtracking_grammar);
    if (!grammar) {
        std::printf("backtracking grammar: %s\n", grammar.error().display_chain().c_str());
        return 1;
    }
    set.add(std::move(*grammar));
    const Case cases[] = {
        {"nested html/script embeds (levels)", "js", nested_embeds, 40},
        {"nested template literals (levels)", "js", nested_templates, 60},
        {"one line of code (bytes)", "js", long_code_line, 256 << 10},
        {"one line holding a string (bytes)", "js", long_string_line, 256 << 10},
        {"backtracking pattern (lines)", "backtrack", backtracking_lines, 100},
    };
    const ch::HighlightLimits limits;
    std::printf("%-36s %9s %10s %12s  %s\n", "case", "n", "input", "time ms", "result");
    for (const Case& c : cases) {
        const auto id = set.find_by_token(c.token);
        if (!id) {
            std::printf("%s: no grammar for %s\n", c.name, c.token);
            return 1;
        }
        // A first call reads and compiles the grammar's patterns.
        (void)set.highlight_html(*id, c.make(c.n / 4 + 1), limits);
        for (std::size_t n : {c.n, 4 * c.n}) {
            const std::string code = c.make(n);
            const auto start = Clock::now();
            auto out = set.highlight_html(*id, code, limits);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const std::string result =
                out ? "markup, " + std::to_string(out->size()) + " bytes" : "stopped: " + out.error().display_chain();
            std::printf("%-36s %9zu %10zu %12.1f  %s\n", c.name, n, code.size(), ms, result.c_str());
        }
    }
    std::printf("(bounds: %lld ms of matching a line, %lld ms a call, %zu contexts deep)\n",
                static_cast<long long>(limits.time_per_line.count()),
                static_cast<long long>(limits.time_per_call.count()), limits.max_context_depth);
}
