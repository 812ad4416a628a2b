#pragma once
// One exported page into search records: the title, the text of the body elements, and, for a
// page of 1000 characters or more, pieces of at most 1000 characters (counted in Unicode scalar
// values) gathered from whole body elements or from the element children of a longer one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "types.hpp"

namespace vnkp_algolia::extract {

// The records of a page, chunk positions from 0, no identifiers yet. Errors: "invalid
// title_selector: {}" and "invalid body_selector: {}" with the selector parser's reason (the
// title selector, "title" when none is given, is parsed first).
base::Result<std::vector<types::IndexDoc>> extract_content_from_html(std::string_view page_url, std::string_view html,
                                                                      std::string_view body_selector,
                                                                      const std::optional<std::string>& title_selector,
                                                                      const std::optional<std::string>& channel,
                                                                      const std::optional<std::string>& site);

// The same for a page file, read whole as UTF-8 text; its failure is "read html: {}" (the path).
base::Result<std::vector<types::IndexDoc>> extract_content_from_file(std::string_view page_url,
                                                                      const std::string& file_path,
                                                                      std::string_view body_selector,
                                                                      const std::optional<std::string>& title_selector,
                                                                      const std::optional<std::string>& channel,
                                                                      const std::optional<std::string>& site);

}  // namespace vnkp_algolia::extract
