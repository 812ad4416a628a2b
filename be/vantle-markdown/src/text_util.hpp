#pragma once
// Small text helpers of the writers.

#include <string_view>
#include <vector>

namespace vantle_markdown {

// The words of a text separated by runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace vantle_markdown
