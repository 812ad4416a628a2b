#pragma once
// The typesetting engine: a Node worker process (tools/typst-worker) that compiles Typst file
// sets to PDF, SVG or PNG, formats Typst text, converts LaTeX formulas and reports its
// versions. One worker per engine, started on the first job and kept warm; jobs run one at a time
// in arrival order, from any thread. A job past its time-out, a dead worker, a malformed answer or
// a worker grown beyond its memory bound ends that worker and fails the job; the next job starts
// a fresh one (after a pause when workers keep failing).

#include "base/err/error.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::engine {

struct Settings {
    // The node program: a name looked up on PATH, or a path.
    std::string node = "node";
    // The folder holding worker.mjs and its node_modules.
    std::filesystem::path worker_dir;
    std::chrono::milliseconds start_timeout{30'000};
    std::chrono::milliseconds compile_timeout{120'000};
    std::chrono::milliseconds format_timeout{30'000};
    std::chrono::milliseconds convert_timeout{30'000};
    std::chrono::milliseconds versions_timeout{30'000};
    // A worker whose resident size exceeds this while it works on a job (read every few
    // milliseconds) or after the job is ended.
    std::uint64_t max_resident_bytes = std::uint64_t{2} << 30;

    // `QUILLO_NODE` (else "node") and `QUILLO_TYPST_WORKER` (else the worker folder of the build).
    static Settings from_env();
};

// The worker can run: the node program is found and the worker folder has its node_modules.
// Otherwise the reason.
std::optional<std::string> unavailable_reason(const Settings& settings);

struct File {
    std::string path;  // relative, "/"-separated, no "." or ".." parts
    std::string bytes;
};

struct Package {
    std::string namespace_;
    std::string name;
    std::string version;
    std::vector<File> files;  // paths inside the package
};

enum class OutputFormat : std::uint8_t { Pdf, Svg, Png };

struct CompileJob {
    // The whole file set below the document root; "main.typ" is the main file.
    std::vector<File> files;
    std::vector<Package> packages;
    // Font folders scanned besides the installed fonts and the engine's own fonts.
    std::vector<std::filesystem::path> font_dirs;
    OutputFormat format = OutputFormat::Pdf;
    // Pixels per point of PNG pages (at least 0.5).
    float png_scale = 2.0f;
    // The time this job may take; none: the engine's compile time-out.
    std::optional<std::chrono::milliseconds> timeout{};
};

struct Position {
    std::uint32_t line = 0;       // from 0
    std::uint32_t character = 0;  // from 0
};

struct Diagnostic {
    std::string message;  // as the compiler wrote it (hints glued on)
    std::string path;     // below the root, or inside the package
    std::string package;  // empty outside packages
    std::optional<std::pair<Position, Position>> range;
    // For "file not found": the path below the root the compiler looked for.
    std::optional<std::string> missing_file{};
};

struct CompileOutcome {
    bool compiled = false;
    std::size_t page_count = 0;
    std::string pdf;                 // OutputFormat::Pdf
    std::vector<std::string> pages;  // SVG text or PNG bytes, one per page
    std::vector<Diagnostic> errors;  // when not compiled
};

struct FormatConfig {
    int tab_spaces = 2;
    int max_width = 80;
    int blank_lines_upper_bound = 1;
    bool collapse_markup_spaces = false;
    bool reorder_import_items = true;
    bool wrap_text = false;
};

struct FormatOutcome {
    std::string text;  // formatted, or the input when the formatter gave up
    bool formatted = false;
    // When the formatter gave up: the syntax errors of the input, in tree order (it refuses
    // every text with one). The formatted text is not parsed again.
    std::vector<std::string> errors;
};

// One formula: its Typst math, or the converter's message.
using Conversion = std::expected<std::string, std::string>;

struct Versions {
    std::string typst, node, compiler, renderer, typstyle, mitex, resvg;
};

class Engine {
public:
    explicit Engine(Settings settings);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    base::Result<CompileOutcome> compile(const CompileJob& job);
    base::Result<FormatOutcome> format(std::string_view text, const FormatConfig& config = {});
    // The kinds of the top-level syntax nodes of the text parsed as Typst markup ("Hash", ...).
    base::Result<std::vector<std::string>> syntax_kinds(std::string_view text);
    base::Result<std::vector<Conversion>> convert(const std::vector<std::string>& latex);
    base::Result<Versions> versions();

    // The running worker's process id, none before the first job or after it ended.
    std::optional<pid_t> worker_pid() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantle_typst::engine
