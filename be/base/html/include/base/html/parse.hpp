#pragma once
// HTML text into a Dom, by the HTML standard's parsing rules (any input is accepted).
// Limit: elements nest at most 512 deep. A start tag that would open one deeper is left out
// before the parse, and what it held stays where the tag stood; elements are counted as the
// parsing rules open and close them, or deeper where those rules are intricate.

#include <optional>
#include <string>
#include <string_view>

#include "base/html/dom.hpp"

namespace base::html {

// A whole document: the root is a document node holding the doctype (if any) and `html`.
Dom parse_document(std::string_view html);

// The fragment parsing algorithm with an HTML element named `context` as the context
// element. The root is a fragment node holding one `html` element whose children are the
// parsed nodes.
Dom parse_fragment(std::string_view html, std::string_view context = "body");

// Whether `html` is one comment closed by its first "-->", then nothing but spaces, tabs and
// line feeds, whose text neither begins with ">" or "->" nor holds "<!--", "--!>", a byte past
// ASCII, DEL or a control character other than tab, line feed and form feed:
// parsed as a fragment and written out again, such a text comes back byte for byte, so a caller
// may copy it instead.
bool is_plain_comment(std::string_view html);

// Whether `html` is "<!--" and comment text to its end, with no "-->", not ending in "-", and
// held to the same rules as the text of a plain comment: the end of the input closes the
// comment, which the serialiser writes as `html` followed by "-->".
bool is_plain_unclosed_comment(std::string_view html);

// Whether `html` is "<", an ASCII letter and the rest of a start tag that the input ends in
// (in its name, its attributes or a quoted value): the tokenizer drops such a tag, so the
// fragment parser makes no node of it.
bool is_unclosed_start_tag(std::string_view html);

// The length of the text from `pos` that the fragment parser keeps byte for byte, up to the
// first byte it would not: "<", "&", a carriage return, NUL or another control character but tab
// and line feed, DEL, or a byte of invalid UTF-8, of a C1 control or of a noncharacter.
std::size_t verbatim_text_length(std::string_view html, std::size_t pos = 0);

// What the fragment parser makes of markup of texts, comments, doctypes, tags a body context
// ignores and `code` and `kbd` elements of text: the text content, and the nodes written out
// as children of an element.
struct PlainInlineMarkup {
    std::string text;
    std::string html;
};

// When `html` is, from a body context with nothing open but a `code` or `kbd` element, made of:
// - texts the parser keeps byte for byte (no references, carriage returns, NULs or other
//   control characters but tab and line feed, and only valid UTF-8 without noncharacters or C1
//   controls), where "&" not followed by a letter, digit or "#" and "<" not followed by a
//   letter, "/", "!" or "?" stand for themselves;
// - comments ("<!--" to "-->", "<!-->", "<!--->", or one the input ends in) whose text the
//   parser keeps as it is, and bogus comments ("<?", or "<!" but a doctype, up to ">") of
//   printable ASCII, tab, line feed and form feed;
// - doctypes, up to their first ">", which a body drops;
// - tags the body ignores, or "<code>", "<kbd>" and their end tags, lowercase and without
//   attributes, that open one such element at a time and close it (an end tag of one that is
//   not open is ignored):
// what the fragment parser makes of it. The ignored tags taken are complete start tags, with
// any attributes, of `caption`, `col`, `colgroup`, `frame`, `head`, `tbody`, `td`, `tfoot`,
// `th`, `thead` and `tr`, in any case, and end tags written "</name>" (a letter, then letters
// and digits); `</p>` and `</br>` (and any other end tag name of up to two characters
// starting with p or b) are not taken, as the parser makes elements of them. An element the
// input leaves open is closed at its end. With `raw_text_parent` the nodes are written as
// children of a raw-text element, which writes its text children as they are.
std::optional<PlainInlineMarkup> plain_inline_markup(std::string_view html, bool raw_text_parent = false);

}  // namespace base::html
