#pragma once
// What a macro block renders with: its arguments, the document it stands in, and the limits one
// top-level render shares with the files it includes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantle_markdown/records.hpp"
#include "vantle_publish_core/render/util.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::macro_ext {

// A render at this depth or deeper includes nothing.
constexpr std::uint8_t kMaxIncludeDepth = 8;
constexpr char kDefaultCsvDelimiter = ',';
constexpr std::size_t kDefaultTocLevel = 3;

enum class AsFormat : std::uint8_t { Plain, Markdown, Code, Table };

// The body of `macro/include`; `source` is also read from `file`.
struct IncludeArgs {
    std::string source;
    AsFormat as = AsFormat::Plain;
    std::optional<std::string> code_lang;
    std::optional<bool> table_header;
    std::optional<std::string> table_merge;
    std::optional<std::string> csv_delimiter;
};

struct ResolvedIncludeSource {
    std::string text;
    std::string logical_path;
    // The included file's folder, for the sources it includes in turn.
    std::optional<std::string> ref_dir;
};

// What is left of one top-level render's includes; shared by every nested render.
struct IncludeBudget {
    std::uint32_t includes_left;
    std::uint64_t bytes_left;
};

struct MacroRenderCtx {
    util::MacroHostConfig host_config;
    std::shared_ptr<render::RenderSite> engine;
    std::string path;
    std::vector<vantle_markdown::HeadingMeta> headings;
    ::vexa::Args render_args;
    util::SharedContentOptions content_options;
    std::uint8_t depth = 0;
    IncludeBudget* budget = nullptr;
};

}  // namespace vantle_publish_core::render::macro_ext
