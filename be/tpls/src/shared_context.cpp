#include "tpls/shared_context.hpp"

#include <sys/stat.h>

#include <vector>

#include "base/embed/read_file.hpp"
#include "base/glob/glob.hpp"
#include "base/log/log.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/utf8.hpp"
#include "assets.hpp"

namespace tpls::shared_context {
namespace {

constexpr std::string_view log_target = "tpls::shared_context";

// Joins like a file-system path join: an empty folder leaves the path, an absolute path
// replaces the folder.
std::string join(std::string_view dir, std::string_view path) {
    if (dir.empty() || path.starts_with('/')) return std::string(path);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    out += path;
    return out;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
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
        std::string_view tail = suffix;
        while (tail.starts_with('/')) tail.remove_prefix(1);
        if (auto walk = base::glob::Walk::open(base::glob::literal_pattern(dir) + "/**/" + std::string(tail))) {
            while (auto entry = walk->next()) {
                if (!*entry) continue;
                std::string found = (*entry)->string();
                if (!exists(found)) continue;
                std::string text = base::text::from_utf8_lossy(found);
                std::string_view rel = text;
                if (rel.starts_with(dir)) rel.remove_prefix(dir.size());
                while (rel.starts_with('/')) rel.remove_prefix(1);
                return std::string(rel);
            }
        }
    }
    if (custom.data_embed) {
        for (const std::string& name : custom.data_embed->iter()) {
            if (name.ends_with(suffix)) return name;
        }
    }
    return std::nullopt;
}

base::Result<std::string> SharedContext::read_text(std::span<const std::string> candidates) const {
    base::log::debug(log_target, "read file: {}", candidates_debug(candidates));
    if (custom.data_dir) {
        for (const std::string& candidate : candidates) {
            std::string path = join(*custom.data_dir, candidate);
            if (!exists(path)) continue;
            return base::embed::read_text_file(path);
        }
    }
    if (custom.data_embed) {
        for (const std::string& candidate : candidates) {
            auto file = custom.data_embed->get(candidate);
            if (!file) continue;
            if (!base::text::is_valid_utf8(file->data)) {
                return std::unexpected(
                    base::Error("invalid utf-8 sequence").context("invalid utf-8 file: " + candidate));
            }
            return std::move(file->data);
        }
    }
    return read_text_degrade(candidates);
}

base::Result<std::string> SharedContext::read_text_degrade(std::span<const std::string> candidates) const {
    base::log::debug(log_target, "degrade read file: {}", candidates_debug(candidates));
    for (const std::string& candidate : candidates) {
        std::string_view rel = candidate;
        while (rel.starts_with('/')) rel.remove_prefix(1);
        if (auto text = base::embed::read_text_file(join(tpl_dir, rel))) return std::move(*text);
    }
    return base::err::fail("not found file: " + candidates_debug(candidates));
}

base::Result<void> SharedContext::update_assets(const base::embed::Embed& source) {
    auto images = assets::image_manifest_from_embed(source);
    if (!images) return std::unexpected(std::move(images.error()));
    img_manifest = std::move(*images);
    auto assets = assets::assets_manifest_from_embed(source);
    if (!assets) return std::unexpected(std::move(assets.error()));
    assets_manifest = std::move(*assets);
    return {};
}

}  // namespace tpls::shared_context
