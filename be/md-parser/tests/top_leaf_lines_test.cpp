// Lines of a paragraph, code block, HTML block or table right in the document are taken in by a
// short way; inside a list item the same lines go the general way. With the item's content at
// column 4 (tab stops line up) and the list loose, the item holds the same HTML as the document.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "md_parser/html_writer.hpp"

namespace md_parser {
namespace {

// Lines that are either empty or hold more than white space: an item takes the white space of
// a blank line wholly, the document leaves it to the code block.
const std::vector<std::string> kOpeners = {"```", "  ```", "~~~~ info", " ~~~", "<div>", "<!-- note",    "<pre>",
                                           "<?x", "text",  "[a]: /u",   "*em*", "<x-y>", "|a|b|\n|-|-|", "a|b\n-|-"};
const std::vector<std::string> kLines = {
    "",         "",        "```",         "~~~",     "  ```",     "````",    "foo",
    "\tfoo",    " \tfoo",  "  \tfoo",     "    bar", "\t\tdeep",  "x\ty",    " * b",
    "<div>",    "</div>",  "-->",         "</pre>",  "?>",        "# h",     "> q",
    "- i",      "1. n",    "text",        "  more",  "=",         "[b]: /v", "   ~~~ x",
    "[^1]: n",  "[x]",     "#tag",        "##",      "####### x", "1) x",    "1234567890. x",
    "2024 was", "``x``",   "_x_",         "__",      "+x",        "-x",      "=x",
    "|a|",      "+",       "*",           "_",       "| 1 | 2 |", "|",       "|  ",
    "| x",      "  | y |", "| a \\| b |", "c | d",   "|-|"};

std::string nested(const std::string& top) {
    std::string out = "-   ";
    bool line_start = false;
    for (char c : top) {
        if (line_start && c != '\n') out += "    ";
        out += c;
        line_start = c == '\n';
    }
    return out;
}

TEST(TopLeafLines, TakenAsInsideAnItem) {
    std::mt19937 rng(11);
    for (const Options options : {Options(), Options::note_extensions()}) {
        for (int round = 0; round < 3000; ++round) {
            // A paragraph and a blank line first make the list loose.
            std::string top = "start\n\n" + kOpeners[rng() % kOpeners.size()] + "\n";
            const std::size_t lines = 1 + rng() % 8;
            for (std::size_t i = 0; i < lines; ++i) top += kLines[rng() % kLines.size()] + "\n";
            const std::string expected = "<ul>\n<li>\n" + render_html(top, options) + "</li>\n</ul>\n";
            ASSERT_EQ(render_html(nested(top), options), expected) << top;
        }
    }
}

}  // namespace
}  // namespace md_parser
