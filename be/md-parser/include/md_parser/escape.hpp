#pragma once
// HTML and URL escaping for writers of the parser's events.

#include <string>
#include <string_view>

namespace md_parser {

// Appends `text` with &, <, > and " written as character references (attribute values, text).
void escape_html(std::string& out, std::string_view text);
// Appends `text` with &, <, >, " and ' written as character references (' as &#39;).
void escape_html_and_apostrophe(std::string& out, std::string_view text);
// Appends `text` with only &, < and > escaped (element content).
void escape_html_body_text(std::string& out, std::string_view text);
// Appends a URL for an href or src attribute: ASCII letters, digits and -_.+!*(),%#@?=;:/$~
// pass, & becomes &amp; and ' becomes &#x27;, every other byte is percent-encoded.
void escape_href(std::string& out, std::string_view url);

}  // namespace md_parser
