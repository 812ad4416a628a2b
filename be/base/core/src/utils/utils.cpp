/*
 * Small helpers over the hash library and the file system: fixed-form ids and hex digests, the
 * folder a file is about to be written in, and a textual clean-up of paths. They share no state,
 * and the path clean-up never touches the disk.
 */
#include "base/utils/utils.hpp"

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "base/hash/digest.hpp"
#include "base/hash/nanoid.hpp"

namespace base::utils {

std::string qiro_nanoid() {
    return base::hash::nanoid(16, "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

std::string md5(std::string_view bytes) { return base::hash::md5_hex(bytes); }
std::string sha256(std::string_view bytes) { return base::hash::sha256_hex(bytes); }

base::Result<void> ensure_file_path_ready(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    // A bare name such as "out.txt" has no parent part, so there is nothing to create.
    if (parent.empty()) return {};
    std::error_code ec;
    if (const auto st = std::filesystem::status(parent, ec); !ec && std::filesystem::exists(st)) return {};
    std::filesystem::create_directories(parent, ec);
    // Each context wraps the one before it, so the system's own text stays the innermost cause.
    if (ec) {
        return std::unexpected(base::Error(base::err::os_error_text(ec))
                                   .context(fmt::format("create directory {} failed", parent.string()))
                                   .context("ensure directory ready failed"));
    }
    return {};
}

// Rebuilds the path from its parts, dropping the root, repeated slashes and "." parts: "/a//./b/"
// gives "a/b". ".." is kept as it is, so the result can still climb: "/../a" gives "../a". Empty
// input and "/" give an empty path.
std::filesystem::path make_relative_path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const bool rooted = !text.empty() && text.front() == '/';
    std::string out;
    bool first = true;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        const std::string_view part = std::string_view(text).substr(start, slash - start);
        // A "." that opens an unrooted path is kept: "./a" stays "./a", while "/./a" gives "a".
        const bool leading_dot = first && !rooted && part == ".";
        if (!part.empty()) first = false;
        if (!part.empty() && (part != "." || leading_dot)) {
            if (!out.empty()) out.push_back('/');
            out.append(part);
        }
        start = slash + 1;
    }
    return out;
}

}  // namespace base::utils
