#pragma once
// The link-target rule of the relative-link check, and a scan of raw page text that tells when
// no link of the page can break it, so the page need not be parsed.

#include <string_view>

namespace vantle_publish_core::render::href_scan {

// Empty, a fragment, an absolute path or network path, a web address or a script address.
bool begins_absolute(std::string_view href);

// False only when every "href" of the text (any ASCII case), read from there as the HTML
// tokenizer reads an attribute, has no value, a blank one, or one that begins as
// `begins_absolute` wants once its numeric character references are decoded. No element parsed
// from such a text has an href that is relative; for any other text the parse decides.
bool may_hold_relative_link(std::string_view html);

}  // namespace vantle_publish_core::render::href_scan
