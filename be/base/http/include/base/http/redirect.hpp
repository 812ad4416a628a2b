#pragma once
// Redirect targets that stay on the answering server: a path made into a `Location` that every
// browser resolves to a path of the same origin.

#include <optional>
#include <string>
#include <string_view>

namespace base::http {

// How the path handed to `same_origin_location` is written.
enum class PathForm {
    // The bytes themselves, as a router's captures hold them: a "%" is a byte of the path.
    Decoded,
    // As a request target holds it: "%" and two hex digits is an escape and stays as it is.
    Encoded,
};

// `path` without its leading "/" characters, with one "/" in front; every byte that is not a safe
// path byte (ASCII letters and digits and "-._~!$&'()*+,;=:@/") percent-encoded, a "%" included
// unless it starts an escape of an encoded path. So the target never starts with "//" or "/\",
// holds no "\" and no byte a browser would drop or read as the end of the header. Nothing when the
// path, decoded, holds a control byte (below 0x20, or 0x7F): such a request is answered 400.
std::optional<std::string> same_origin_location(std::string_view path, PathForm form);

}  // namespace base::http
