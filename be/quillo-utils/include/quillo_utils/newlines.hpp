#pragma once
// Line endings of text files: every CR LF pair and every lone CR becomes LF.

#include <string>

namespace vnkn_serve::newlines {

// Takes the text by value so that a caller can move its buffer in: a text without a
// carriage return comes back as the same buffer, untouched; otherwise it is rewritten
// in place (the result is never longer).
std::string normalize_newlines(std::string text);

}  // namespace vnkn_serve::newlines
