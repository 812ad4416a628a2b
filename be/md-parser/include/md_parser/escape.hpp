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

// The text that the named character reference `&name;` stands for (`name` without "&" and ";"),
// from the full list of HTML's names that end in ";"; an empty view when the list has no such
// name. The view lives as long as the program.
std::string_view named_character_reference(std::string_view name);

}  // namespace md_parser
