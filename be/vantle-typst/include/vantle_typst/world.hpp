#pragma once
// Document worlds: the files a compilation may read. The engine runs in the worker and asks for
// nothing, so a world is the file set handed to each job: "main.typ", the built-in assets, the
// mitex package, and every path an `image(` call of the source names, each answered by the
// world's lookup. A file the engine still misses (the first one it reports) is looked up too and
// the job tried again, a bounded number of rounds.

#include "base/err/error.hpp"
#include "vantle_typst/engine.hpp"
#include "vantle_typst/images.hpp"
#include "vantle_typst/options.hpp"
#include "vantle_typst/packages.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::world {

inline constexpr std::string_view CHECK_BOX_URL = "vantle:/assets/ic--outline-check-box.svg";
inline constexpr std::string_view CHECK_BOX_BLANK_URL = "vantle:/assets/ic--outline-check-box-outline-blank.svg";

// The bytes of a built-in asset ("vantle:/assets/…", also by the icons' file names), else none.
std::optional<std::string_view> resolve_embedded_asset(std::string_view path);

// A path written in main.typ in the engine's form: below the root, "/"-separated, without a
// leading "/", empty and "." parts dropped, ".." applied. None when it climbs above the root
// (the engine refuses to read it).
std::optional<std::string> virtual_path(std::string_view written);

// The paths (engine form) of the string literals that `image(` calls of the source start with.
std::vector<std::string> image_paths(std::string_view source);

// The world of a PDF export. Its lookup never fails: what cannot be found or read is served as
// the missing-image picture.
class ConfigurableWorld {
public:
    static ConfigurableWorld for_pdf(std::filesystem::path cache_dir, std::optional<std::filesystem::path> work_dir,
                                     std::string source, const options::PdfRenderOptions& options,
                                     images::ImageExtensions image_exts);

    // The bytes for a path outside packages (engine form), with its debug log line.
    std::string file(std::string_view path) const;

    const std::string& source() const { return source_; }
    const std::filesystem::path& cache_dir() const { return cache_dir_; }

    // Compiles main.typ to PDF with the mitex package of the cache folder.
    base::Result<engine::CompileOutcome> compile(engine::Engine& engine) const;

private:
    ConfigurableWorld() = default;

    std::vector<std::filesystem::path> font_dirs_;
    images::ImageExtensions image_exts_;
    std::filesystem::path cache_dir_;
    std::optional<std::filesystem::path> work_dir_;
    std::string source_;
};

// The world of a formula batch: built-in assets and package files only.
class SimpleWorld {
public:
    SimpleWorld(std::filesystem::path cache_dir, std::string source);

    const std::string& source() const { return source_; }

    // Compiles main.typ to SVG or PNG pages with the mitex package of the cache folder.
    base::Result<engine::CompileOutcome> compile(engine::Engine& engine, engine::OutputFormat format, float png_scale,
                                                 std::optional<std::chrono::milliseconds> timeout) const;

private:
    std::filesystem::path cache_dir_;
    std::string source_;
};

// How many times a job is sent again for files the engine did not find.
inline constexpr int MAX_LOOKUP_ROUNDS = 16;

}  // namespace vantle_typst::world
