#pragma once
// A whole document written out as `outer_html(parse_document(markup), root)` writes it, straight
// from the markup and without a tree, for documents whose markup the tree builder takes as it
// stands. The pages a site renders are mostly such documents; the rest are left to the parser.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::html {

// The `href` of an `a` element: where its escaped value stands in the written text, and the
// value itself with its character references decoded.
struct PlainHref {
    std::size_t begin = 0;  // first byte of the escaped value
    std::size_t end = 0;    // one past its last byte
    std::string value;
};

struct PlainDocument {
    std::string html;              // the document as the serialiser writes its tree
    std::vector<PlainHref> hrefs;  // of every `a` element that has one, in document order
    std::string title;             // text of the first `title` element; empty when there is none
};

// The written document when `markup` is plain, else nothing (the caller parses it then). Plain:
// - valid UTF-8 without carriage returns, NULs, other control characters but tab and line feed,
//   DEL, C1 controls or noncharacters;
// - an optional `<!DOCTYPE html>` (in any case), then `<html>`, `<head>` (which `<body>` may
//   stand in for) and `<body>` start tags with nothing but spaces, tabs and line feeds between
//   them; `</head>` or the `<body>` start tag ends the head; after `</body>` and `</html>` only
//   white space; the head holds `meta`, `link`, `base`, `title`, `style`, `script`, comments
//   and white space;
// - in the body: text, comments, and elements of a known set, each closed by its own end tag
//   while it is the innermost open element (void elements have none), none opened where the
//   parser would close or move an element first (a block element where a `p` is open, a list
//   item in an open list item, a heading in a heading, `a` in `a`, `button` in `button`);
//   no tables, forms, `select`, `template`, `svg` or `math` elements;
// - tags of ASCII letters, digits and "-", attributes of ASCII letters, digits and "-_:.@",
//   values quoted or plain; comments of printable ASCII that the parser keeps as they are;
//   character references only of the forms `&#N;`, `&#xH;` and `&name;` for a few common names
//   (an "&" not followed by a letter, digit or "#" stands for itself, and so does "&name=" in
//   an attribute value);
// - `script` text without "<!--", and `script`, `style` and `title` ended by `</name>`.
std::optional<PlainDocument> plain_document(std::string_view markup);

}  // namespace base::html
