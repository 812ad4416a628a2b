/*
 * Resolves a path to its canonical form and strips the trailing slash, so that callers can append
 * "/" and a relative name.
 */
#include <filesystem>

#include "base/err/os_error.hpp"
#include "base/text/utf8.hpp"
#include "img_assets/img_assets.hpp"

namespace img_assets {

base::Result<std::string> normalize_path_no_tail(std::string_view path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(path), ec);
    if (ec) {
        return std::unexpected(base::err::os_error(ec).context("img-assets: invalid path: " + std::string(path)));
    }
    std::string text = canonical.native();
    if (!base::text::is_valid_utf8(text)) {
        return base::err::fail("invalid utf-8 path");
    }
    // Matters for the root: "/" becomes "", and appending "/x" to that again gives a valid
    // absolute path.
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace img_assets
