/*
 * Builds a throwaway site that media code can run against without a network or a real image
 * resizer. MediaSite wires a temporary folder, a backend and fixed extension paths into one
 * engine; code under test reaches the backend through that engine, while the test keeps its own
 * pointer to read what was recorded. Published names depend on file content alone, so a test can
 * work out the expected URL before anything is copied.
 */
#pragma once
// A site in a temporary folder for media tests: notes under content/, output under dist/, a media
// backend that copies files by content hash and writes real thumbnails.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/hash/digest.hpp"
#include "base/image/image.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish_core/engine.hpp"

namespace vantle_publish_core::test {

inline std::string png_bytes(std::uint32_t width, std::uint32_t height) {
    // The first factor is widened to size_t so that the byte count, three per pixel, is not
    // computed in 32 bits. Pixels are uniform, so images differ just by their dimensions.
    base::image::Image image{width, height, 3, std::string(std::size_t{width} * height * 3, '\x80')};
    return *base::image::encode_png(image);
}

class FolderMediaBackend final : public engine::MediaBackend {
public:
    bool file_exists(std::string_view path) const override { return std::filesystem::is_regular_file(path); }

    base::Result<engine::DistMedia> copy_to_dist_media(std::string_view source, std::string_view assets_dist_dir,
                                                       std::string_view cdn_prefix) const override {
        const std::string bytes = test_support::TempDir::slurp(std::filesystem::path(source));
        const std::string ext = std::filesystem::path(source).extension().string();
        // Eight hex digits of the content hash plus the source extension: equal bytes with equal
        // extensions share one published file wherever they came from. MediaSite::published_name
        // repeats this rule and must change with it.
        const std::string name = base::hash::sha256_hex(bytes).substr(0, 8) + ext;
        const auto target = std::filesystem::path(assets_dist_dir) / "media" / name;
        // copy_file does not create missing parent folders, so this has to come first.
        std::filesystem::create_directories(target.parent_path());
        // Publishing the same content twice targets the same name; without the overwrite option
        // the second copy would fail.
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
        // The prefix is joined as it stands, so it must end with a slash: "/" gives
        // "/assets/media/" plus the name.
        return engine::DistMedia{std::string(cdn_prefix) + "assets/media/" + name, target.string()};
    }

    bool is_image(std::string_view path) const override {
        // Decided by the extension alone, without opening the file, and case-sensitively: ".PNG"
        // does not count as an image.
        const std::string ext = std::filesystem::path(path).extension().string();
        return ext == ".png" || ext == ".jpg";
    }

    base::Result<engine::ImageSize> image_dimensions(std::string_view path) const override {
        auto size = base::image::probe(test_support::TempDir::slurp(std::filesystem::path(path)));
        if (!size) return std::unexpected(base::Error("cannot read image: " + std::string(path)));
        return engine::ImageSize{size->width, size->height};
    }

    // Fakes the resize: it reads the source for its proportions, then writes a new plain image of
    // the wanted size instead of scaling pixels. The bytes are PNG even when the target is named
    // .jpg.
    base::Result<engine::ImageSize> write_thumbnail(std::string_view source, std::string_view target,
                                                    std::optional<std::uint32_t> width,
                                                    std::optional<std::uint32_t> height) const override {
        auto full = image_dimensions(source);
        if (!full) return std::unexpected(full.error());
        std::uint32_t w = width.value_or(0);
        std::uint32_t h = height.value_or(0);
        // A missing side follows the source's proportions in integer arithmetic, rounding down.
        // For an 800x600 source and width 80, the height is 600 * 80 / 800 = 60. At least one side
        // must be given, as with neither both come out as 0.
        if (!width) w = full->width * h / full->height;
        if (!height) h = full->height * w / full->width;
        std::ofstream(std::filesystem::path(target), std::ios::binary) << png_bytes(w, h);
        {
            std::lock_guard lock(mutex_);
            // Stores the sides as requested, not as computed, so a test can tell "80x" (no height)
            // from "80x60".
            thumbnails_written.push_back({std::string(target), width, height});
        }
        return engine::ImageSize{w, h};
    }

    base::Result<engine::RemoteMediaInfo> cache_remote_url(std::string_view url, std::string_view external_dir,
                                                           std::string_view cdn_prefix) const override {
        // Nothing is fetched. The three arguments are joined with spaces into one recorded line,
        // and the answer depends on the URL's ending: ".png" reports 32x16, others report no size.
        std::lock_guard lock(mutex_);
        remote_calls.push_back(std::string(url) + " " + std::string(external_dir) + " " + std::string(cdn_prefix));
        if (url.ends_with(".png")) return engine::RemoteMediaInfo{std::string(cdn_prefix) + "ext/r.png", 32, 16};
        return engine::RemoteMediaInfo{std::string(cdn_prefix) + "ext/r.bin", std::nullopt, std::nullopt};
    }

    struct Thumbnail {
        std::string target;
        std::optional<std::uint32_t> width;
        std::optional<std::uint32_t> height;
    };
    mutable std::vector<Thumbnail> thumbnails_written;
    mutable std::vector<std::string> remote_calls;

private:
    // Guards both record lists, and is mutable like them because the backend's interface is const.
    // Tests read the lists without it, so they must do so after the calls have finished.
    mutable std::mutex mutex_;
};

// Answers the engine's questions about output folders from the paths it was built with; the
// remaining hooks return fixed neutral values, so posts are not serialized, no extend page exists
// and preview is off.
class FolderExtensions final : public engine::RenderExtensions {
public:
    explicit FolderExtensions(engine::DistPaths paths) : paths_(std::move(paths)) {}
    base::Result<engine::DistPaths> dist_paths() const override { return paths_; }
    base::Result<std::string> assets_external_dir() const override { return paths_.assets_dist_dir + "/external"; }
    vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(const std::shared_ptr<render::RenderSite>&,
                                                                           const domain::SharedPost&, bool,
                                                                           const vexa::Args&) const override {
        return std::nullopt;
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return false; }

private:
    engine::DistPaths paths_;
};

// The folders, the engine and its backend for one test.
struct MediaSite {
    explicit MediaSite(std::string cdn_prefix = "/", std::shared_ptr<index::PostIndex> index = nullptr,
                       std::shared_ptr<engine::ContentReader> reader = nullptr) {
        site::SiteConfig settings;
        settings.content_root = (dir / "content").string();
        settings.cdn_prefix = cdn_prefix;
        engine = std::make_shared<engine::PublishEngine>(std::move(index), std::move(reader),
                                                         std::make_shared<const site::SiteConfig>(settings));
        // The engine gets the same backend object that the `backend` member holds, which is how
        // tests see its records.
        engine->set_media_backend(backend);
        engine->set_extensions(std::make_shared<FolderExtensions>(engine::DistPaths{
            (dir / "content").string(), (dir / "dist").string(), (dir / "dist/assets").string(), cdn_prefix}));
    }

    // Sets the `thumbnail` entry of the site configuration.
    void set_thumbnail_cfg(base::json::Value thumbnail) {
        // Installs a whole new theme configuration, so any other theme value set earlier is
        // dropped.
        config::ThemeConfig theme;
        theme.config = base::json::Object{{"thumbnail", std::move(thumbnail)}};
        engine->set_theme_config(std::move(theme));
    }
    void set_site(const std::function<void(site::SiteConfig&)>& change) {
        // The engine's settings are shared as const, so a change is made on a copy that is then
        // swapped in; a holder of the old pointer still sees the old values.
        site::SiteConfig settings = *engine->site();
        change(settings);
        engine->replace_site(std::make_shared<const site::SiteConfig>(settings));
    }

    std::string content(const std::string& rel) const { return (dir / "content" / rel).string(); }
    std::string media(const std::string& file_name) const { return (dir / "dist/assets/media" / file_name).string(); }
    // The published name of bytes with an extension.
    static std::string published_name(const std::string& bytes, const std::string& ext) {
        return base::hash::sha256_hex(bytes).substr(0, 8) + ext;
    }

    test_support::TempDir dir;
    std::shared_ptr<FolderMediaBackend> backend = std::make_shared<FolderMediaBackend>();
    std::shared_ptr<engine::PublishEngine> engine;
};

}  // namespace vantle_publish_core::test
