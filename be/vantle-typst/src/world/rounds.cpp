#include "rounds.hpp"

#include "base/text/white_space.hpp"
#include "formula/formula_text.hpp"
#include "vantle_typst/images.hpp"
#include "vantle_typst/packages.hpp"
#include "vantle_typst/world.hpp"

#include <set>

namespace vantle_typst::world::detail {

namespace {

std::size_t offset_of(std::string_view text, engine::Position at) {
    std::size_t offset = 0;
    for (std::uint32_t line = 0; line < at.line; ++line) {
        const auto nl = text.find('\n', offset);
        if (nl == std::string_view::npos) return text.size();
        offset = nl + 1;
    }
    return std::min(text.size(), offset + at.character);
}

// A missing file the engine wanted as a source (`include`): sources are never looked up.
bool wanted_as_source(const engine::Diagnostic& d, std::string_view source) {
    if (!d.range || d.path != "main.typ" || !d.package.empty()) return false;
    const std::string_view before = base::text::trim_end(source.substr(0, offset_of(source, d.range->first)));
    return before.ends_with("include");
}

}  // namespace

base::Result<engine::CompileOutcome> compile_in_rounds(engine::Engine& engine, engine::CompileJob job,
                                                       const std::string& source,
                                                       const std::filesystem::path& cache_dir, const Lookup& lookup) {
    const std::string version(formula::MITEX_VERSION);
    auto package = packages::package_files(packages::package_dir(cache_dir, "preview", "mitex", version));
    if (!package) return base::err::fail("mitex package: " + package.error().message());
    job.packages.push_back({"preview", "mitex", version, std::move(*package)});

    std::set<std::string, std::less<>> mapped{"main.typ"};
    job.files.push_back({"main.typ", source});
    const auto add = [&](const std::string& path, std::string bytes) {
        if (mapped.insert(path).second) job.files.push_back({path, std::move(bytes)});
    };
    for (std::string_view asset : {images::MISSING_IMAGE_URL, CHECK_BOX_URL, CHECK_BOX_BLANK_URL})
        add(std::string(asset), std::string(*resolve_embedded_asset(asset)));
    for (const auto& path : image_paths(source)) {
        if (mapped.contains(path)) continue;
        if (auto bytes = lookup(path)) add(path, std::move(*bytes));
    }

    for (int round = 0;; ++round) {
        auto out = engine.compile(job);
        if (!out || out->compiled || round == MAX_LOOKUP_ROUNDS) return out;
        bool added = false;
        for (const auto& error : out->errors) {
            if (!error.missing_file || mapped.contains(*error.missing_file) || wanted_as_source(error, source))
                continue;
            if (auto bytes = lookup(*error.missing_file)) {
                add(*error.missing_file, std::move(*bytes));
                added = true;
            }
        }
        if (!added) return out;
    }
}

}  // namespace vantle_typst::world::detail
