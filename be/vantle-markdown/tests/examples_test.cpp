// Every example of the shared Markdown example files renders, through both entry points
// and the string writer, without failing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantle_markdown/html_writer.hpp"
#include "vantle_markdown/render.hpp"

namespace vantle_markdown {
namespace {

std::vector<std::string> examples_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> examples;
    std::string line, current;
    bool in_example = false, in_markdown = false;
    const std::string fence(32, '`');
    while (std::getline(in, line)) {
        if (!in_example && line.starts_with(fence + " example")) {
            in_example = in_markdown = true;
            current.clear();
        } else if (in_example && line == ".") {
            in_markdown = false;
            examples.push_back(current);
        } else if (in_example && line == fence) {
            in_example = false;
        } else if (in_markdown) {
            current += line + "\n";
        }
    }
    return examples;
}

TEST(Examples, EveryExampleRenders) {
    const std::filesystem::path dir = std::filesystem::path(QUILLO_TESTDATA_DIR) / "markdown";
    std::size_t rendered = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".txt") continue;
        for (const std::string& md : examples_of(entry.path())) {
            MdRenderOptions options;
            options.soft_fail_inner_links = true;
            options.stamp_link_meta = true;
            options.title = "Title";
            ASSERT_TRUE(markdown_to_html(md, options).has_value()) << md;
            MdRenderOptions collect;
            collect.collect_meta = true;
            ASSERT_TRUE(markdown_to_dom_ext(md, collect).has_value()) << md;
            basic_md_to_html(md);
            ++rendered;
        }
    }
    EXPECT_GT(rendered, 600u);
}

}  // namespace
}  // namespace vantle_markdown
