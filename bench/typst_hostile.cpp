// Hostile input to the Typst markup side of the PDF export, each case at n and 4n: our parser
// (deep brackets, code, math, chains, unclosed delimiters), the serialiser and the plain text of
// its tree, text runs with their markers, and the Markdown walk of deeply nested notes. Rounds of
// n and 4n interleaved; medians and the ratio t(4n) / t(n) (about 4 when linear). The first row
// is the reference: 2n and 8n one-byte leaves pushed into one list, the allocation alone (on this
// machine fresh memory is dear, and blocks over 32 MiB are fresh memory every time).

#include "typst_peer.hpp"
#include "vantle_typst/ast_prepare.hpp"
#include "vantle_typst/typst_ast.hpp"
#include "vantle_typst/walk.hpp"

#include <functional>

namespace {

using namespace typst_bench;
namespace ast = vantle_typst::typst_ast;

constexpr int kRounds = 7;
// The count of repeats, not of bytes: a case that repeats two characters has 200 000 bytes at n
// and 800 000 at 4n.
constexpr std::size_t kN = 100'000;

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct Case {
    const char* name;
    std::function<std::string(std::size_t)> input;
};

// Parse, check the round trip, print and take the plain text; the bytes printed.
std::size_t markup(const std::string& text) {
    const ast::Nodes nodes = ast::parse_markup_exprs(text);
    // Compared on the whole text, so unclosed delimiters have to come back byte for byte as well.
    // The comparison is part of the timed work.
    if (ast::source_of(nodes) != text) die("the parse lost bytes");
    std::string printed;
    for (const auto& n : nodes) ast::emit_node(n, printed);
    return printed.size() + ast::plain_text_from_nodes(nodes).size();
}

// Does no parsing, so its ratio shows what growth the list and its nodes cause by themselves; the
// ratios of the other rows are to be read against it.
std::size_t leaves(const std::string& text) {
    ast::Nodes nodes;
    for (char c : text) nodes.push_back(ast::Node::leaf(ast::Kind::Text, std::string(1, c)));
    return nodes.size();
}

// Turns the text into nodes and writes them back; only the size is kept, with no comparison
// against the input.
std::size_t runs(const std::string& text) { return ast::source_of(ast::text_nodes(text)).size(); }

std::size_t walk(const std::string& md) {
    const auto prepared = vantle_typst::ast_prepare::prepare_ast(md);
    auto walked = vantle_typst::walk::walk_to_typst(prepared, {}, {});
    // A walk that refuses the note is a valid outcome here: the time still counts, and the bytes
    // column then shows the length of the error message instead of that of the markup.
    if (!walked) return walked.error().message().size();
    std::string printed;
    ast::emit_node(ast::Node::node(ast::Kind::Markup, std::move(walked->nodes)), printed);
    return printed.size();
}

// work is a plain function pointer, so the four workloads above share one loop. Both inputs are
// built before the clock starts, and each size gets kRounds samples.
void measure(const char* group, const std::vector<Case>& cases, std::size_t (*work)(const std::string&)) {
    std::printf("%s\n", group);
    for (const auto& c : cases) {
        const std::string small = c.input(kN), large = c.input(4 * kN);
        std::vector<double> at_n, at_4n;
        std::size_t out_n = 0, out_4n = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                // Here first means the n input. Even rounds run n before 4n, odd rounds 4n before
                // n, so neither size always meets the state the other left behind.
                const bool first = (side == 0) == (round % 2 == 0);
                const auto t0 = Clock::now();
                (first ? out_n : out_4n) = work(first ? small : large);
                (first ? at_n : at_4n).push_back(ms_since(t0));
            }
        }
        // With 10 ms at n, linear work gives about 40 ms at 4n and a ratio of 4; quadratic work
        // gives about 160 ms and a ratio of 16.
        const double a = median(at_n), b = median(at_4n);
        std::printf("  %-26s n %8.2f ms   4n %8.2f ms   ratio %5.2f   (out %zu / %zu bytes)\n", c.name, a, b, b / a,
                    out_n, out_4n);
    }
}

}  // namespace

int main() {
    std::printf("Hostile input, n = %zu and 4n, %d interleaved rounds, medians\n", kN, kRounds);
    // With 2 * n characters this makes 200 000 leaves at n and 800 000 at 4n, as many as there are
    // bytes in the two-character cases.
    measure("reference", {{"leaves pushed into a list", [](std::size_t n) { return std::string(2 * n, 'x'); }}},
            leaves);
    // The rows differ in bytes per repeat: #[ has 2, the else if link has 13, which makes about
    // 1.3 MB at n. Compare the ratios between rows, not the milliseconds.
    measure("parse, print and plain text of Typst markup",
            {
                {"#[ unclosed", [](std::size_t n) { return repeat("#[", n); }},
                {"#[ ... ] balanced", [](std::size_t n) { return repeat("#[", n) + repeat("]", n); }},
                {"#( unclosed", [](std::size_t n) { return repeat("#(", n); }},
                {"#{ ... } balanced", [](std::size_t n) { return "#" + repeat("{", n) + repeat("}", n); }},
                {"$#[ math and content", [](std::size_t n) { return repeat("$#[", n); }},
                {"#f()()() calls", [](std::size_t n) { return "#f" + repeat("()", n); }},
                {"#f[][][] trailing blocks", [](std::size_t n) { return "#f" + repeat("[]", n); }},
                {"#x.a.a fields", [](std::size_t n) { return "#x" + repeat(".a", n); }},
                {"#(1+1+1) operators", [](std::size_t n) { return "#(1" + repeat("+1", n) + ")"; }},
                {"#(----1) unary", [](std::size_t n) { return "#(" + repeat("-", n) + "1)"; }},
                {"else if chain", [](std::size_t n) { return "#if x {}" + repeat(" else if x {}", n); }},
                {"[ ... ] markup brackets", [](std::size_t n) { return repeat("[", n) + repeat("]", n); }},
                {"* and _ emphasis", [](std::size_t n) { return repeat("*_", n); }},
                {"``` raw fences", [](std::size_t n) { return repeat("```a ", n); }},
                {"$ dollars", [](std::size_t n) { return repeat("$", n); }},
                {"#\" unterminated strings", [](std::size_t n) { return repeat("#\"", n); }},
                {"/* unclosed comments", [](std::size_t n) { return repeat("/*", n); }},
            },
            markup);
    measure("text runs with markers",
            {
                {"^ then ~~^ (no closer)", [](std::size_t n) { return "^" + repeat("~~^", n); }},
                {"~ then ^~~ (no closer)", [](std::size_t n) { return "~a" + repeat("^~~", n); }},
                {"==a pairs", [](std::size_t n) { return repeat("==a", n); }},
                {"H~2~O", [](std::size_t n) { return repeat("H~2~O ", n); }},
            },
            runs);
    measure("Markdown walk of nested notes",
            {
                {"> quotes", [](std::size_t n) { return repeat(">", n) + " a\n"; }},
                {"- list markers", [](std::size_t n) { return repeat("- ", n) + "a\n"; }},
                {"* emphasis", [](std::size_t n) { return repeat("*", n) + "a" + repeat("*", n) + "\n"; }},
                {"[ links", [](std::size_t n) { return repeat("[", n) + "a" + repeat("](u)", n) + "\n"; }},
                {"$ formula braces", [](std::size_t n) { return "$" + repeat("{", n) + repeat("}", n) + "$\n"; }},
                {"footnote chain",
                 [](std::size_t n) {
                     std::string md = "x[^0]\n\n";
                     // A definition takes about 17 bytes once labels have four digits, so n / 10
                     // of them keep the note near the size of the other cases. Each one refers to
                     // the next; at n the last, [^9999], refers to [^10000], which has no
                     // definition.
                     for (std::size_t i = 0; i < n / 10; ++i)
                         md += "[^" + std::to_string(i) + "]: [^" + std::to_string(i + 1) + "]\n";
                     return md;
                 }},
            },
            walk);
    return 0;
}
