// The groups read from a note's events against those the attribute-group pass attaches to its
// tree, over the parser's example files, the same notes with groups sprinkled in, and random
// notes made of group-prone fragments.

#include "md_ast/event_groups.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <tuple>

#include "md_parser/parser.hpp"
#include "md_parser/testing/example_file.hpp"
#include "support/build_paths.hpp"

namespace md_ast::event_groups {
namespace {

using ast::MdAst;
using ast::NodeId;

// Orders groups by host start, then host end, then host kind, so that two lists gathered in
// different orders can be compared index by index.
bool host_less(const HostedGroup& a, const HostedGroup& b) {
    return std::tuple(a.host_range.start, a.host_range.end, a.host) <
           std::tuple(b.host_range.start, b.host_range.end, b.host);
}

// The text range counts only for ExtSpan hosts, as from_tree fills it in for no other kind.
bool same(const HostedGroup& a, const HostedGroup& b) {
    return a.host == b.host && a.host_range == b.host_range && a.ext == b.ext &&
           (a.host != ast::ContainerKind::ExtSpan || a.text_range == b.text_range);
}

// The groups the pass attaches to the tree of `text`, with their hosts.
EventGroups from_tree(std::string_view text) {
    MdAst a = MdAst::new_with_options(text, md_parser::Options::note_extensions());
    EventGroups out;
    // The pass has to run before grouped_nodes is read below, since it is what attaches the
    // groups.
    out.hidden_ranges = a.parse_vantle_ext().hidden_ranges;
    for (NodeId id : *a.grouped_nodes) {
        const auto& node = a.tree[id];
        HostedGroup g{node.container()->kind, node.range(), {}, *node.ext()};
        if (g.host == ast::ContainerKind::ExtSpan) {
            // Takes the first text leaf among the direct children, stepping over other nodes such
            // as the markers. With no such leaf the text range keeps its default.
            for (NodeId c = a.tree.first_child(id); c != ast::kNoNode; c = a.tree.next_sibling(c)) {
                if (a.tree[c].is(ast::LeafKind::Text)) {
                    g.text_range = a.tree[c].range();
                    break;
                }
            }
        }
        out.groups.push_back(std::move(g));
    }
    return out;
}

// Whether the groups read from the events of `text` are the tree's; a note left to the tree
// counts as read. Returns whether it was read from the events.
bool expect_same_groups(std::string_view text, const std::string& where) {
    std::vector<md_parser::Event> events;
    md_parser::Parser parser(text, md_parser::Options::note_extensions());
    while (md_parser::Event* e = parser.next_event()) events.push_back(std::move(*e));
    // Pointers are taken only once all the events are stored; taken while the vector was still
    // growing, they would dangle after a reallocation.
    std::vector<const md_parser::Event*> pointers;
    for (const auto& e : events) pointers.push_back(&e);
    std::optional<EventGroups> read = read_event_groups(text, pointers);
    // No result means the reader left the note to the tree, which is allowed, so this is not a
    // failure; the caller can count how often it happens.
    if (!read) return false;
    EventGroups tree = from_tree(text);
    EXPECT_EQ(read->hidden_ranges, tree.hidden_ranges) << where;
    // The sort is stable, so groups with equal keys stay in the order their own side found them,
    // and a different order among them shows up as a mismatch.
    std::stable_sort(read->groups.begin(), read->groups.end(), host_less);
    std::stable_sort(tree.groups.begin(), tree.groups.end(), host_less);
    EXPECT_EQ(read->groups.size(), tree.groups.size()) << where;
    // The loop below indexes both lists by the tree's count, so lists of unequal length must not
    // reach it.
    if (read->groups.size() != tree.groups.size()) return true;
    for (std::size_t i = 0; i < tree.groups.size(); ++i) {
        EXPECT_TRUE(same(read->groups[i], tree.groups[i]))
            << where << ": group " << i << " at " << tree.groups[i].host_range.start;
    }
    return true;
}

TEST(EventGroups, ExampleFilesWithAndWithoutGroups) {
    const auto all = md_parser::testing::examples_in(test_support::testdata_dir() / "markdown");
    ASSERT_TRUE(all);
    for (const auto& item : *all) {
        const auto& ex = item.example;
        const std::string where = item.where();
        std::string sections, links, blocks = "{.a #private}\n" + ex.markdown;
        // Each variant puts groups where one kind of host can take them. For "a b" the sections
        // variant gives "a {.s}#é# b"; for "[l](u)" the links variant adds a group after both the
        // "]" and the ")"; the blocks variant starts every new line with a group.
        for (char c : ex.markdown) {
            sections += c;
            links += c;
            if (c == ' ') sections += "{.s}#é# ";
            if (c == ')' || c == ']') links += "{k=\"v\" .c}";
            if (c == '\n') blocks += "{#t w=3}";
        }
        expect_same_groups(ex.markdown, where);
        expect_same_groups(sections, where + " with sections");
        expect_same_groups(links, where + " with link groups");
        expect_same_groups(blocks, where + " with block groups");
    }
    // Guards against a test that passes because few or no examples were found.
    EXPECT_GT(all->size(), 600u);
}

TEST(EventGroups, RandomNotes) {
    // Beside whole groups there are loose braces, hashes and a backslash, so that neighbouring
    // fragments can join into a group, break one or escape one.
    static constexpr std::string_view fragments[] = {
        "{.a}",
        "{#t .c k=v}",
        "{.n}#x#",
        "{w=80%}",
        "[l](u)",
        "![i](s)",
        "[[W]]",
        "\n",
        "\n\n",
        "- ",
        "> ",
        "# ",
        "## ",
        "1. ",
        "text ",
        "`c` ",
        "**b**",
        "*e* ",
        "```\n",
        " ",
        "\t",
        "{",
        "}",
        "#",
        "}#",
        "\\",
        "  \n",
        "[^f]",
        "[^f]: n\n",
        "<span>",
        "<div>\n",
        "| a | b |\n|---|---|\n",
        "| {.x}#y# | z |\n",
        "{.g}\n\n",
        "---\n",
        "é",
        "{new-tab}",
        "[r]",
        "[r]: /x\n",
        "$m$ ",
        "- [x] ",
    };
    // With a fixed seed, and plain remainders in place of a library distribution, each run builds
    // the same notes, so a failure can be repeated.
    std::mt19937 random(20261217);
    std::size_t read = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string note;
        const int count = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) note += fragments[random() % std::size(fragments)];
        if (expect_same_groups(note, "note \"" + note + "\"")) ++read;
        // Stops at the first failing note, so that one fault does not fill the log with thousands
        // of reports.
        if (::testing::Test::HasFailure()) break;
    }
    // Without this floor a reader that left every note to the tree would pass. Of the 20000 notes,
    // fewer than 1000 may be left.
    EXPECT_GT(read, 19000u);
}

}  // namespace
}  // namespace md_ast::event_groups
