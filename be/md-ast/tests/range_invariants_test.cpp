// Range invariants of trees built from every example of the parser's example files,
// before and after the attribute-group pass and pruning.

#include <gtest/gtest.h>

#include <filesystem>

#include "md_ast/ast.hpp"
#include "md_ast/prune.hpp"
#include "md_parser/testing/example_file.hpp"
#include "support/build_paths.hpp"

namespace md_ast::ast {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for exactly
// those, and other bytes start a character. The end of the text counts as a boundary, which also
// keeps `text[i]` from being read out of range.
bool on_boundary(std::string_view text, std::size_t i) {
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// Every reachable node lies inside the text on character boundaries, and children come in
// document order.
void expect_ranges_sound(const MdAst& a, const std::string& where) {
    std::string_view text = a.text();
    a.tree.traverse(a.tree.root(), [&](NodeId id, bool opening) {
        // The callback runs at the opening and the closing of a node; one check per node is
        // enough.
        if (!opening) return;
        ByteRange r = a.tree[id].range();
        // A failed ASSERT returns from this callback only, so the walk still goes on to later
        // nodes. The comparison with the text size must stand on its own, because `on_boundary`
        // accepts an index past the end.
        ASSERT_LE(r.start, r.end) << where;
        ASSERT_LE(r.end, text.size()) << where;
        ASSERT_TRUE(on_boundary(text, r.start) && on_boundary(text, r.end)) << where;
        if (const auto* ext = a.tree[id].ext()) {
            ASSERT_LE(ext->group_range.end, text.size()) << where;
            ASSERT_LE(ext->consumed_range.end, text.size()) << where;
        }
        // Only the starts of neighbours are compared, so siblings with equal starts pass.
        NodeId prev = a.tree.prev_sibling(id);
        if (prev != kNoNode) {
            ASSERT_LE(a.tree[prev].range().start, r.start) << where;
        }
        if (a.tree[id].is_marker()) {
            ASSERT_EQ(a.tree.first_child(id), kNoNode) << where;
        }
    });
}

TEST(RangeInvariants, EveryExampleFile) {
    const auto all = md_parser::testing::examples_in(test_support::testdata_dir() / "markdown");
    ASSERT_TRUE(all);
    for (const auto& item : *all) {
        const auto& ex = item.example;
        const std::string where = item.where();
        // Each example runs twice: with the options picked by its file name, and with the note
        // extensions that switch on more syntax.
        for (auto opts :
             {md_parser::testing::options_for_file(item.file.string()), md_parser::Options::note_extensions()}) {
            MdAst a = MdAst::new_with_options(ex.markdown, opts);
            ASSERT_EQ(a.tree[a.tree.root()].range(), (ByteRange{0, ex.markdown.size()})) << where;
            expect_ranges_sound(a, where);
            a.parse_vantle_ext();
            expect_ranges_sound(a, where + " after the attribute pass");
            for (ByteRange r : a.hidden_ranges) ASSERT_LE(r.end, ex.markdown.size()) << where;
            prune::prune_in_place_by_tags(a, {"private"});
            expect_ranges_sound(a, where + " after pruning");
        }
    }
    // Without a lower bound, a directory that yields few or no examples would let the loops above
    // pass unnoticed.
    EXPECT_GT(all->size(), 600u);
}

// The same notes with attribute groups sprinkled in, so the pass has work to do.
TEST(RangeInvariants, ExamplesWithGroups) {
    const std::filesystem::path file = test_support::testdata_dir() / "markdown" / "commonmark-spec.txt";
    auto examples = md_parser::testing::read_examples(file.string());
    ASSERT_TRUE(examples);
    for (const auto& ex : *examples) {
        // The tag is the one pruned below, so pruning has something to match wherever this group
        // attaches.
        std::string text = "{.a #private}\n" + ex.markdown;
        std::string with_sections;
        for (char c : ex.markdown) {
            with_sections += c;
            // The two-byte "é" puts the character boundary check to work: "a b" becomes "a {.s}#é#
            // b".
            if (c == ' ') with_sections += "{.s}#é# ";
            // A group after "]" also splits inline links, since the "(" no longer directly follows
            // the "]".
            if (c == ')' || c == ']') with_sections += "{k=\"v\"}";
        }
        for (const std::string& t : {text, with_sections}) {
            MdAst a = MdAst::new_with_options(t, md_parser::Options::note_extensions());
            a.parse_vantle_ext();
            expect_ranges_sound(a, "example " + std::to_string(ex.number));
            prune::prune_in_place_by_tags(a, {"private"});
            expect_ranges_sound(a, "example " + std::to_string(ex.number));
        }
    }
}

}  // namespace
}  // namespace md_ast::ast
