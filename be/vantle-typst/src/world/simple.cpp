#include "fonts/fonts.hpp"
#include "rounds.hpp"
#include "vantle_typst/world.hpp"

namespace vantle_typst::world {

namespace {

// The fonts of every formula world, from the default export options.
const std::vector<std::filesystem::path>& formula_font_dirs() {
    static const std::vector<std::filesystem::path> dirs = fonts::load_font_bundle({}).font_dirs;
    return dirs;
}

}  // namespace

SimpleWorld::SimpleWorld(std::filesystem::path cache_dir, std::string source)
    : cache_dir_(std::move(cache_dir)), source_(std::move(source)) {}

base::Result<engine::CompileOutcome> SimpleWorld::compile(engine::Engine& engine, engine::OutputFormat format,
                                                          float png_scale,
                                                          std::optional<std::chrono::milliseconds> timeout) const {
    engine::CompileJob job;
    job.format = format;
    job.png_scale = png_scale;
    job.timeout = timeout;
    job.font_dirs = formula_font_dirs();
    return detail::compile_in_rounds(engine, std::move(job), source_, cache_dir_,
                                     [](std::string_view path) -> std::optional<std::string> {
                                         if (const auto asset = resolve_embedded_asset(path))
                                             return std::string(*asset);
                                         return std::nullopt;
                                     });
}

}  // namespace vantle_typst::world
