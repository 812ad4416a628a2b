// Markdown parse throughput: our event parser (every extension of the notes) next to md4c
// (callback API, GitHub dialect with math spans and wiki links, parse only) and cmark-gfm (tree
// parse only, table/strikethrough/tasklist extensions and footnotes), over three corpora:
// generated notes, the Markdown documentation installed under /usr/share/doc and the CommonMark
// examples x200. Rounds take turns between the sides; the median ratio of each corpus is printed.
// `--default-heap` runs under the C library's heap policy instead of the service's.
// Usage: bench_md_parse [--rounds=N] [--corpus=NAME-PREFIX] [--default-heap]

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "heap_policy.hpp"
#include "md_corpora.hpp"
#include "md_parser/parser.hpp"

namespace {

using md_corpora::Corpus;

// Headings, code blocks and tables seen: the peer check that both sides read the same blocks.
struct Counts {
    std::size_t headings = 0, code = 0, tables = 0;
};

// Works through next_event until it returns null. With a null counts, as in the timed passes, each
// event costs only one addition; the sum is tested at the end, so the parse has a result that is
// used.
void parse_ours(const std::string& text, Counts* counts) {
    md_parser::Parser parser(text, md_parser::Options::note_extensions());
    std::size_t n = 0;
    while (const md_parser::Event* ev = parser.next_event()) {
        n += static_cast<std::size_t>(ev->kind);
        if (counts != nullptr && ev->kind == md_parser::EventKind::Start) {
            // Each comparison adds 0 or 1. Only Start events reach these lines, so a heading is
            // counted once and not again at its end.
            counts->headings += ev->tag.kind == md_parser::TagKind::Heading;
            counts->code += ev->tag.kind == md_parser::TagKind::CodeBlock;
            counts->tables += ev->tag.kind == md_parser::TagKind::Table;
        }
    }
    // An empty note may rightly leave the sum at zero, so it is exempt.
    if (n == 0 && !text.empty()) std::abort();
}

// Travels through md_parse as the user pointer and comes back as the last argument of each
// callback. A null counts switches the block counting off.
struct Md4cState {
    std::size_t n = 0;
    Counts* counts = nullptr;
};

// Returning 0 tells md4c to go on; a nonzero value from a callback would end the parse and make
// md_parse return nonzero, which parse_md4c turns into an abort.
int md4c_enter_block(MD_BLOCKTYPE type, void*, void* u) {
    auto* state = static_cast<Md4cState*>(u);
    ++state->n;
    if (state->counts != nullptr) {
        state->counts->headings += type == MD_BLOCK_H;
        state->counts->code += type == MD_BLOCK_CODE;
        state->counts->tables += type == MD_BLOCK_TABLE;
    }
    return 0;
}
int md4c_leave_block(MD_BLOCKTYPE, void*, void* u) {
    ++static_cast<Md4cState*>(u)->n;
    return 0;
}
// Serves as both enter_span and leave_span, which share a signature, so one span adds two to n.
int md4c_span(MD_SPANTYPE, void*, void* u) {
    ++static_cast<Md4cState*>(u)->n;
    return 0;
}
int md4c_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* u) {
    static_cast<Md4cState*>(u)->n += size;
    return 0;
}

void parse_md4c(const std::string& text, Counts* counts) {
    Md4cState state{0, counts};
    // Value initialisation nulls the members not set below, such as the optional debug_log
    // callback.
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS | MD_FLAG_WIKILINKS;
    parser.enter_block = md4c_enter_block;
    parser.leave_block = md4c_leave_block;
    parser.enter_span = md4c_span;
    parser.leave_span = md4c_span;
    parser.text = md4c_text;
    if (md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &state) != 0) std::abort();
}

// Builds the whole tree and frees it again, so a timed pass covers both. The tree is walked only
// when counts are wanted, which keeps the walk out of the timings.
void parse_cmark_gfm(const std::string& text, Counts* counts) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES);
    // Extensions must be attached before the first feed, and the lookup by name finds them only
    // after main has registered them.
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    if (doc == nullptr) std::abort();
    if (counts != nullptr) {
        cmark_iter* it = cmark_iter_new(doc);
        for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
            // A container node is reported on entry and on exit, a leaf on entry only; counting
            // entries alone takes each node once.
            if (ev != CMARK_EVENT_ENTER) continue;
            cmark_node* node = cmark_iter_get_node(it);
            counts->headings += cmark_node_get_type(node) == CMARK_NODE_HEADING;
            counts->code += cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK;
            // The table extension gets its node type at run time, so there is no core enum
            // constant to compare with and the type's name is used.
            const char* type = cmark_node_get_type_string(node);
            counts->tables += type != nullptr && std::strcmp(type, "table") == 0;
        }
        cmark_iter_free(it);
    }
    // cmark_parser_finish hands the tree to the caller, so freeing the parser does not free it.
    cmark_node_free(doc);
    cmark_parser_free(parser);
}

using ParseFn = void (*)(const std::string&, Counts*);

struct Side {
    const char* name;
    ParseFn parse;
};

// The order is fixed by compare, which reads index 0 as the side the others are measured against,
// 1 as md4c and 2 as cmark-gfm.
constexpr Side kSides[] = {{"md_parser", parse_ours}, {"md4c", parse_md4c}, {"cmark-gfm", parse_cmark_gfm}};
constexpr std::size_t kSideCount = std::size(kSides);

// Each note gets a parser of its own, so set-up and teardown are part of the time, which weighs
// more in a corpus of short notes.
double timed_pass(const Corpus& corpus, ParseFn parse) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& note : corpus) parse(note, nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void compare(const char* name, const Corpus& corpus, int rounds) {
    // The counting pass is untimed and also warms up every side before the first round.
    Counts counts[kSideCount];
    for (std::size_t s = 0; s < kSideCount; ++s) {
        for (const std::string& note : corpus) kSides[s].parse(note, &counts[s]);
    }
    std::vector<double> times[kSideCount];
    std::vector<double> vs_md4c, vs_cmark;
    for (int r = 0; r < rounds; ++r) {
        double t[kSideCount];
        // The order turns each round so that no side always runs after another one's frees.
        for (std::size_t k = 0; k < kSideCount; ++k) {
            // Round 0 runs sides 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1. Times are
            // stored under s, not k, so they stay with their side.
            const std::size_t s = (k + static_cast<std::size_t>(r)) % kSideCount;
            t[s] = timed_pass(corpus, kSides[s].parse);
            times[s].push_back(t[s]);
        }
        // Ratios are taken within a round, so slow spells of the machine tend to hit both terms.
        // Times of 0.02, 0.03 and 0.10 s give 1.5 and 5. Their median need not equal the quotient
        // of the printed MB/s.
        vs_md4c.push_back(t[1] / t[0]);
        vs_cmark.push_back(t[2] / t[0]);
    }
    const double mb = static_cast<double>(md_corpora::total_bytes(corpus)) / 1e6;
    std::printf("%-16s %7.2f MB %5zu notes | MB/s:", name, mb, corpus.size());
    for (std::size_t s = 0; s < kSideCount; ++s)
        std::printf(" %s %.1f", kSides[s].name, mb / md_corpora::median(times[s]));
    std::printf(" | md_parser/md4c %.2f, md_parser/cmark-gfm %.2f | headings/code/tables:", md_corpora::median(vs_md4c),
                md_corpora::median(vs_cmark));
    for (std::size_t s = 0; s < kSideCount; ++s)
        std::printf(" %s %zu/%zu/%zu", kSides[s].name, counts[s].headings, counts[s].code, counts[s].tables);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    cmark_gfm_core_extensions_ensure_registered();
    int rounds = 9;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        // atoi yields 0 for text that is no number, so the floor of 1 keeps at least one sample
        // for the medians.
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--corpus=", 9) == 0) only = argv[i] + 9;
    }
    std::printf("%d rounds, sides taking turns, %s heap; ratio = peer time / md_parser time (median of rounds)\n",
                rounds, bench_heap::policy_name());
    // The prefix is matched against the short names passed below, not the printed labels; an empty
    // one selects every corpus.
    auto wanted = [&](std::string_view name) { return only.empty() || name.starts_with(only); };
    if (wanted("generated")) compare("generated notes", md_corpora::generated_corpus(), rounds);
    if (wanted("documentation")) {
        const Corpus docs = md_corpora::docs_corpus();
        if (docs.empty()) {
            std::printf("%-16s none found under /usr/share/doc\n", "documentation");
        } else {
            compare("documentation", docs, rounds);
        }
    }
    if (wanted("examples")) compare("examples x200", md_corpora::examples_corpus(), rounds);
    return 0;
}
