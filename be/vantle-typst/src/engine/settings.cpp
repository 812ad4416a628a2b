/*
 * Takes the node program and the worker folder from the environment, with defaults, and tells in
 * words why the worker cannot run with them.
 */
#include "vantle_typst/engine.hpp"

#include <unistd.h>

#include <cstdlib>

#include "base/proc/find_program.hpp"

namespace vantle_typst::engine {

namespace {

// A variable set to the empty string counts as unset, so the default applies.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool found_on_path(const std::string& program) {
    // A name with a slash is a path and is tested directly, without a PATH search.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const std::string path = env_text("PATH").value_or(std::string(base::proc::kDefaultSearchPath));
    return base::proc::find_on_path(program, path).has_value();
}

}  // namespace

Settings Settings::from_env() {
    Settings settings;
    settings.node = env_text("QUILLO_NODE").value_or("node");
    settings.worker_dir = env_text("QUILLO_TYPST_WORKER").value_or(QUILLO_TYPST_WORKER_DIR);
    return settings;
}

std::optional<std::string> unavailable_reason(const Settings& settings) {
    if (!found_on_path(settings.node)) return "node program not found: " + settings.node;
    // With an error code is_directory does not throw; a folder that cannot be examined reads as
    // not installed.
    std::error_code ec;
    if (!std::filesystem::is_directory(settings.worker_dir / "node_modules", ec))
        return "typst worker not installed: no node_modules in " + settings.worker_dir.string();
    return std::nullopt;
}

}  // namespace vantle_typst::engine
