/*
 * Finds and reads text files from several sources in a fixed order: the custom data folder, the
 * custom embedded files, then the template folder. read_text tries all candidates in one source
 * before it turns to the next, so the last candidate in the data folder wins over the first one
 * among the embedded files. Disk reads go through read_beneath, which opens files relative to an
 * open folder. update_assets fills the manifests that the template functions later look names up
 * in.
 */
#include "tpls/shared_context.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "assets.hpp"
#include "base/embed/read_file.hpp"
#include "base/err/os_error.hpp"
#include "base/glob/glob.hpp"
#include "base/log/log.hpp"
#include "base/os/unique_fd.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "quillo_utils/rel_path.hpp"

namespace tpls::shared_context {
namespace {

constexpr std::string_view log_target = "tpls::shared_context";

// stat follows links, so a dangling link counts as missing, and so does a path that cannot be
// examined for another reason.
bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The text of `rel` beneath the folder `dir`, links followed only while they stay inside it;
// nothing when there is no such file. A link that leads out fails as a read does.
std::optional<base::Result<std::string>> read_beneath(const std::string& dir, std::string_view rel) {
    const std::string relative(vnkn_serve::rel_path::without_leading_slashes(rel));
    std::string shown = dir;
    if (!shown.ends_with('/')) shown += '/';
    shown += relative;
    base::os::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened counts as having no such file, which lets the caller go on to
    // its next candidate or source.
    if (!folder) return std::nullopt;
    auto fd = vnkn_serve::fs::open_inside(folder.get(), relative, base::embed::kReadFlags);
    if (!fd && fd.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    // This code stands for a path that leaves the folder, as Linux reports it for lookups confined
    // beneath a directory. It gets its own message because the system's text about devices would
    // mislead.
    if (!fd && fd.error() == std::errc::cross_device_link) {
        return std::unexpected(base::Error("the path leads out of its folder")
                                   .context("failed to read " + base::text::from_utf8_lossy(shown)));
    }
    if (!fd)
        return std::unexpected(
            base::err::os_error(fd.error()).context("failed to read " + base::text::from_utf8_lossy(shown)));
    return base::embed::read_text_fd(fd->get(), shown);
}

}  // namespace

std::string candidates_debug(std::span<const std::string> candidates) {
    std::string out = "[";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i) out += ", ";
        out += base::text::debug_quote(candidates[i]);
    }
    out += ']';
    return out;
}

// Works on the text alone, without looking at the disk, and returns a path without a leading
// slash. Base "/a/b" with "../c" is joined to "/a/b/../c" and gives "a/c". A path that starts with
// a slash ignores the base.
std::string SharedContext::path_dedot(std::string_view path, std::optional<std::string_view> base) {
    std::string joined =
        path.starts_with('/') ? std::string(path) : std::string(base.value_or("/")) + "/" + std::string(path);
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." with nothing left to remove is dropped, so "/../x" gives "x" and the result
            // never climbs above the top.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return base::text::from_utf8_lossy(out);
}

std::optional<std::string> SharedContext::find_path_by_suffix(std::string_view suffix) const {
    if (custom.data_dir) {
        std::string dir = base::text::from_utf8_lossy(*custom.data_dir);
        while (!dir.empty() && dir.back() == '/') dir.pop_back();
        const std::string_view tail = vnkn_serve::rel_path::without_leading_slashes(suffix);
        if (auto walk = base::glob::Walk::open(base::glob::literal_pattern(dir) + "/**/" + std::string(tail))) {
            while (auto entry = walk->next()) {
                // An entry that cannot be read is passed over, so one bad subfolder does not end
                // the search.
                if (!*entry) continue;
                std::string found = (*entry)->string();
                if (!exists(found)) continue;
                std::string text = base::text::from_utf8_lossy(found);
                std::string_view rel = text;
                // The result is relative to the data folder, the form read_text expects of a
                // candidate: "/data/x/a.md" becomes "x/a.md".
                if (rel.starts_with(dir)) rel.remove_prefix(dir.size());
                return std::string(vnkn_serve::rel_path::without_leading_slashes(rel));
            }
        }
    }
    if (custom.data_embed) {
        for (const std::string& name : custom.data_embed->iter()) {
            // A plain text comparison, unlike the glob above: "b.md" also matches "ab.md" here.
            if (name.ends_with(suffix)) return name;
        }
    }
    return std::nullopt;
}

base::Result<std::string> SharedContext::read_text(std::span<const std::string> candidates) const {
    base::log::debug(log_target, "read file: {}", candidates_debug(candidates));
    if (custom.data_dir) {
        for (const std::string& candidate : candidates) {
            // The first file that exists decides, even when reading it fails; the error is
            // returned instead of being hidden by a later source.
            if (auto text = read_beneath(*custom.data_dir, candidate)) return std::move(*text);
        }
    }
    if (custom.data_embed) {
        for (const std::string& candidate : candidates) {
            auto file = custom.data_embed->get(candidate);
            if (!file) continue;
            // Embedded data is raw bytes, so it is checked before it is passed on as text.
            if (!base::text::is_valid_utf8(file->data)) {
                return std::unexpected(
                    base::Error("invalid utf-8 sequence").context("invalid utf-8 file: " + candidate));
            }
            return std::move(file->data);
        }
    }
    return read_text_degrade(candidates);
}

// More lenient than the data folder step of read_text: a candidate that exists but cannot be read
// is skipped like a missing one, and the final error names the whole list.
base::Result<std::string> SharedContext::read_text_degrade(std::span<const std::string> candidates) const {
    base::log::debug(log_target, "degrade read file: {}", candidates_debug(candidates));
    for (const std::string& candidate : candidates) {
        auto text = read_beneath(tpl_dir, candidate);
        // The outer test says that the file was found, the inner one that reading it succeeded.
        if (text && *text) return std::move(**text);
    }
    return base::err::fail("not found file: " + candidates_debug(candidates));
}

base::Result<void> SharedContext::update_assets(const base::embed::Embed& source) {
    auto images = assets::image_manifest_from_embed(source);
    if (!images) return std::unexpected(std::move(images.error()));
    // Stored before the second manifest is parsed, so a failure there leaves the new image
    // manifest in place beside the earlier asset manifest.
    img_manifest = std::move(*images);
    auto assets = assets::assets_manifest_from_embed(source);
    if (!assets) return std::unexpected(std::move(assets.error()));
    assets_manifest = std::move(*assets);
    return {};
}

}  // namespace tpls::shared_context
