/*
 * Loads and saves the configuration file kept at a fixed path in the work dir. Reading goes from a
 * guarded open through a UTF-8 check to the parser, and a missing file means the default
 * configuration, not an error. Saving writes the whole text through a staging folder and replaces
 * the file. Failures to read, parse or write get their own codes and name the path.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "base/os/read_to_end.hpp"
#include "base/text/utf8.hpp"
#include "fs/file_io.hpp"
#include "quillo_config/config.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/guarded_open.hpp"

namespace vnkn_serve::quillo {
namespace {

using fs::FsError;

// Builds messages of the form "parse <path>: <text>", with the code kept apart from them.
FsError config_error(std::string_view code, std::string_view verb, const std::filesystem::path& path,
                     std::string text) {
    return FsError{std::string(code), std::string(verb) + " " + fs::detail::display(path) + ": " + text};
}

bool is_regular(const fs::detail::OpenTarget& target) { return target.fd && S_ISREG(target.st.st_mode); }

}  // namespace

fs::FsResult<QuilloConfig> load(const WorkDir& work_dir) {
    auto file = fs::detail::open_target(work_dir, kConfigPath, fs::Guard::strict);
    if (!file) return std::unexpected(std::move(file.error()));
    // Anything but a regular file, such as a folder at this path, also yields the defaults.
    if (!is_regular(*file)) return QuilloConfig{};
    const std::filesystem::path& path = file->guarded.path;

    auto text = base::os::read_to_end(file->fd.get(), static_cast<std::uint64_t>(file->st.st_size));
    if (!text) return std::unexpected(config_error("quillo_read", "read", path, fs::io_error(text.error()).message));
    if (!base::text::is_valid_utf8(*text))
        return std::unexpected(config_error("quillo_read", "read", path, "stream did not contain valid UTF-8"));

    auto config = parse_config_text(*text);
    if (!config) return std::unexpected(config_error("quillo_parse", "parse", path, std::move(config.error())));
    return std::move(*config);
}

// Never fails: on an error the caller gets the defaults plus a text such as "quillo_parse: parse
// ...", so it can go on and still show the cause.
Loaded load_or_default(const WorkDir& work_dir) {
    auto config = load(work_dir);
    if (config) return Loaded{std::move(*config), std::nullopt};
    return Loaded{QuilloConfig{}, config.error().code + ": " + config.error().message};
}

fs::FsResult<void> save(const WorkDir& work_dir, const QuilloConfig& config) {
    // The joined folder path serves the "create" message below; a path refused here ends the save
    // before any folder is made.
    auto dir = fs::safe_join(work_dir, kConfigDir);
    if (!dir) return std::unexpected(std::move(dir.error()));
    fs::MadeDirs made;
    fs::Guarded guarded;
    auto folder = fs::open_target_folder(work_dir, kConfigPath, made, &guarded);
    if (!folder) {
        // Only io errors are rewritten as quillo_write; other codes pass unchanged so that callers
        // can still tell a refused path from a disk failure.
        if (folder.error().code != fs::fs_code::io) return std::unexpected(std::move(folder.error()));
        return std::unexpected(config_error("quillo_write", "create", *dir, folder.error().message));
    }
    fs::StagingFolder staging(folder->root.get());
    if (auto ec = fs::replace_file_at(folder->folder.get(), folder->name, config_file_text(config), staging.fd()))
        return std::unexpected(config_error("quillo_write", "write", guarded.path, fs::io_error(ec).message));
    // The folders are kept only after the file has been replaced.
    made.keep();
    return {};
}

fs::FsResult<QuilloGetOut> get(const WorkDir& work_dir) {
    auto file = fs::detail::open_target(work_dir, kConfigPath, fs::Guard::strict, O_PATH);
    if (!file) return std::unexpected(std::move(file.error()));
    // Tells a stored configuration from the defaults, which load() returns without an error when
    // there is no file.
    const bool exists = is_regular(*file);
    auto config = load(work_dir);
    if (!config) return std::unexpected(std::move(config.error()));
    return QuilloGetOut{std::string(kConfigPath), exists, std::move(*config)};
}

}  // namespace vnkn_serve::quillo
