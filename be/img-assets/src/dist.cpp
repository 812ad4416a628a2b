/*
 * Copies referenced images to names derived from their content and records the mapping. dist
 * resolves its three folders, collects the references, refuses the whole run if one could point
 * outside the image folder, then finds the variants of each reference, hashes and copies them, and
 * notes them in a manifest kept in memory. The manifest is written last, so a run that fails
 * before that may leave copies behind but keeps the old manifest. Since a name depends on content,
 * a copy is skipped when its name exists, and runs can be repeated.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "base/err/os_error.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/utf8.hpp"
#include "img_assets/img_assets.hpp"
#include "log_target.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/sha256_file.hpp"

namespace img_assets {

namespace {

namespace fs = std::filesystem;

// Returns at least one part, even for empty text, which release_name and variants rely on when
// they use the last part. The parts are views into the text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

std::string join_dots(const std::vector<std::string_view>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i ? "." : "") + std::string(parts[i]);
    }
    return out;
}

// The name with the first eight digest digits as a part before the extension.
std::string release_name(std::string_view key, std::string_view digest) {
    std::vector<std::string_view> parts = split_dots(key);
    // With a digest starting 0a1b2c3d, the key images/logo.png becomes images/logo.0a1b2c3d.png:
    // its parts are images/logo and png, and the digits go before the last.
    parts.insert(parts.end() - 1, digest.substr(0, 8));
    return join_dots(parts);
}

// A reference names a file below the image folder only when it is relative, without "..".
bool stays_inside(std::string_view reference) {
    if (reference.empty() || reference.front() == '/' || reference.find('\\') != std::string_view::npos) {
        return false;
    }
    for (std::size_t start = 0;;) {
        const std::size_t slash = reference.find('/', start);
        // Segments are compared whole, so a..b/x.png passes, while images/../x.png is refused even
        // though it would end up inside.
        if (reference.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start) == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

std::string debug_set(const std::unordered_set<std::string>& set) {
    std::string out = "{";
    for (const std::string& item : set) {
        out += (out.size() > 1 ? ", " : "") + base::text::debug_quote(item);
    }
    return out + "}";
}

// The reference and its language variants: the names of its folder that start like it up to
// the last "." and end with its extension ("logo.*png" for "images/logo.png"), by name.
base::Result<std::vector<fs::path>> variants(const std::string& img_dir, std::string_view reference) {
    // For images/logo.png the extension is "png" and the stem "images/logo.", dot included, so the
    // prefix looked for in the folder images is "logo.". The names logo.en.png and logo.apng
    // match; logox.png does not, as it lacks the dot after logo.
    std::vector<std::string_view> parts = split_dots(reference);
    const std::string extension(parts.back());
    parts.pop_back();
    const std::string stem = join_dots(parts) + ".";
    // Serves the error message alone. Names are matched by plain comparison below, so brackets in
    // a name like a[1].svg have no special meaning.
    const std::string pattern = img_dir + "/" + stem + "*" + extension;
    const fs::path folder = fs::path(img_dir + "/" + stem).parent_path();
    const std::string prefix = fs::path(img_dir + "/" + stem).filename().native();
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.size() >= prefix.size() + extension.size() && name.starts_with(prefix) && name.ends_with(extension)) {
            found.push_back(it->path());
        }
    }
    if (ec) {
        return std::unexpected(base::err::os_error(ec).context("read direcory failed: " + pattern));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Copies through a temporary file of the target's folder moved into place without replacing,
// so an interrupted copy never leaves a partial file under the target's name.
std::error_code copy_no_replace(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as an existing target.
    if (fs::exists(fs::symlink_status(target, ec))) {
        return {};
    }
    if (!fs::is_regular_file(source, ec)) {
        return ec ? ec : std::make_error_code(std::errc::invalid_argument);
    }
    // Staging in the target's own folder keeps the later rename within one file system. mkostemp
    // overwrites the six X in this string with the characters it chose.
    std::string temp = (target.parent_path() / (std::string(vnkn_serve::fs::kStagingPrefix) + "-XXXXXX")).native();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return base::err::errno_code(errno);
    }
    ::close(fd);
    // overwrite_existing is needed because mkostemp has already created the file, empty.
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        ec = vnkn_serve::fs::rename_no_replace(temp, target);
        if (ec == std::errc::file_exists) {
            ec.clear();  // equal names hold equal content
        }
    }
    // Clears the staging file after a failed copy or a lost race for the name; the separate error
    // code keeps the result in ec intact.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return ec;
}

}  // namespace

base::Result<void> dist(std::string_view scan_dir, std::string_view img_dir, std::string_view dist_dir) {
    auto scan_root = normalize_path_no_tail(scan_dir);
    if (!scan_root) return std::unexpected(std::move(scan_root.error()));
    auto img_root = normalize_path_no_tail(img_dir);
    if (!img_root) return std::unexpected(std::move(img_root.error()));
    auto dist_root = normalize_path_no_tail(dist_dir);
    if (!dist_root) return std::unexpected(std::move(dist_root.error()));

    auto references = scan_image_reference(*scan_root);
    if (!references) return std::unexpected(std::move(references.error()));
    base::log::info(log_target, "images released: {}", debug_set(*references));
    // A separate pass over the references, so that a bad one is found before the first image is
    // read or copied.
    for (const std::string& reference : *references) {
        if (!stays_inside(reference)) {
            return base::err::fail("invalid image reference: " + reference);
        }
    }

    base::json::Object manifest;
    std::set<fs::path> created;
    for (const std::string& reference : *references) {
        const std::string source = *img_root + "/" + reference;
        std::error_code ec;
        // variants would not notice a missing image if, say, only logo.en.png existed, so the
        // reference itself is checked first.
        if (!fs::exists(fs::symlink_status(source, ec))) {
            return base::err::fail("not found file " + source);
        }
        auto paths = variants(*img_root, reference);
        if (!paths) return std::unexpected(std::move(paths.error()));
        for (const fs::path& path : *paths) {
            auto digest = quillo_utils::sha256_file(path);
            if (!digest) return std::unexpected(std::move(digest.error()));
            // The root has no trailing slash, so one more character drops the separator: /repo/img
            // is 9 long, and from index 10 on /repo/img/images/logo.png reads images/logo.png.
            const std::string key = path.native().substr(img_root->size() + 1);
            // Variant names come from the directory, not from a source file already checked as
            // UTF-8.
            if (!base::text::is_valid_utf8(key)) {
                return base::err::fail("invalid assets path " + base::text::debug_quote_path(path.native()));
            }
            const std::string released = release_name(key, *digest);
            const fs::path target = *dist_root + "/" + released;
            manifest[key] = released;
            const fs::path folder = target.parent_path();
            if (!created.contains(folder) && !fs::exists(fs::symlink_status(folder, ec))) {
                if (fs::create_directories(folder, ec); ec) {
                    return std::unexpected(base::err::os_error(ec).context("create dist failed"));
                }
                created.insert(folder);
            }
            if (auto copied = copy_no_replace(path, target)) {
                return std::unexpected(base::err::os_error(copied).context(
                    "copy file failed, source: " + base::text::debug_quote_path(path.native()) +
                    ", dist: " + target.native()));
            }
        }
    }
    if (manifest.empty()) {
        base::log::info(log_target, "no images referenced, skip img-manifest.json");
        return {};
    }
    if (auto written = vnkn_serve::fs::replace_file(
            *dist_root + "/img-manifest.json", base::json::to_string_pretty(base::json::Value(std::move(manifest))));
        written) {
        return std::unexpected(base::err::os_error(written));
    }
    return {};
}

}  // namespace img_assets
