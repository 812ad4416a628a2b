#pragma once
// Date-time texts of front matter and theme calls, the site's time zone, and the options one
// post render shares with its steps.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/time/time.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::util {

// A free-form date-time; without offset it is read in `zone` (the local zone when none), a date
// alone at the current time of day. Nothing when the text is no date.
std::optional<base::time::Instant> try_parse_datetime(std::string_view text, const base::time::Zone* zone);

// The configured `timezone` (Asia/Chongqing when none is set); "invalid timezone" when it names
// no zone.
base::Result<base::time::Zone> engine_timezone(const render::RenderSite& engine);

// How include sources are found: files under the site's content root.
enum class MacroProfile : std::uint8_t { Filesystem };

// Where an included file's relative sources are resolved, and how much one top-level render may
// include in all (its nested includes counted).
struct MacroHostConfig {
    std::optional<std::string> fs_ref_dir;
    MacroProfile profile = MacroProfile::Filesystem;
    std::uint32_t max_includes = 64;
    std::uint64_t max_include_bytes = 16ull << 20;
};

// The options of one post render, shared read-only by its steps and nested include renders.
struct ContentOptions {
    bool lazy_img = false;
    std::optional<MacroHostConfig> macro_host_config;
};

using SharedContentOptions = std::shared_ptr<const ContentOptions>;

}  // namespace vantle_publish_core::render::util
