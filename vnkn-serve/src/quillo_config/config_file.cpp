/*
 * Reads and writes the config file of a work dir, with its paths built by safe_join. Reading
 * checks the file, loads its text, validates the UTF-8 and parses it; load_or_default and get both
 * build on load and differ in how they treat a failure. Failures carry the code quillo_read,
 * quillo_parse or quillo_write, except those of safe_join, which load, save and get pass on
 * unchanged.
 */
#include <sys/stat.h>

#include "base/text/utf8.hpp"
#include "files/file_io.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/safe_join.hpp"
#include "vnkn_serve/quillo/config.hpp"

namespace vnkn_serve::quillo {
namespace {

using fs::FsError;

// With the verb "parse" the message is "parse", the path, a colon and the parser's text.
FsError config_error(std::string_view code, std::string_view verb, const std::filesystem::path& path, std::string text) {
    return FsError{std::string(code), std::string(verb) + " " + fs::detail::display(path) + ": " + text};
}

bool is_config_file(const std::filesystem::path& p) {
    // Follows symbolic links, so a link to a regular file counts, while a folder of that name does
    // not.
    struct stat st {};
    return fs::detail::stat_follow(p, st) && S_ISREG(st.st_mode);
}

}  // namespace

fs::FsResult<QuilloConfig> load(const WorkDir& work_dir) {
    auto path = fs::safe_join(work_dir, kConfigPath);
    if (!path) return std::unexpected(std::move(path.error()));
    // A missing file is no error and yields the defaults, while a file that exists but is empty
    // still goes to the parser.
    if (!is_config_file(*path)) return QuilloConfig{};

    auto file = fs::detail::open_regular(*path);
    if (!file) return std::unexpected(config_error("quillo_read", "read", *path, fs::io_error(file.error()).message));
    auto text = fs::detail::read_to_end(file->fd.get(), static_cast<std::uint64_t>(file->st.st_size));
    if (!text) return std::unexpected(config_error("quillo_read", "read", *path, fs::io_error(text.error()).message));
    if (!base::text::is_valid_utf8(*text))
        return std::unexpected(config_error("quillo_read", "read", *path, "stream did not contain valid UTF-8"));

    auto config = parse_config_text(*text);
    if (!config) return std::unexpected(config_error("quillo_parse", "parse", *path, std::move(config.error())));
    return std::move(*config);
}

Loaded load_or_default(const WorkDir& work_dir) {
    auto config = load(work_dir);
    if (config) return Loaded{std::move(*config), std::nullopt};
    // Any failure of load becomes the warning, code first, as in "quillo_parse: parse …", and the
    // defaults take the config's place.
    return Loaded{QuilloConfig{}, config.error().code + ": " + config.error().message};
}

fs::FsResult<void> save(const WorkDir& work_dir, const QuilloConfig& config) {
    auto dir = fs::safe_join(work_dir, kConfigDir);
    if (!dir) return std::unexpected(std::move(dir.error()));
    struct stat st {};
    // A folder that is there already, also through a link, is used as it is.
    if (!fs::detail::stat_follow(*dir, st) || !S_ISDIR(st.st_mode)) {
        fs::MadeDirs made;
        if (auto ec = made.create(*dir))
            return std::unexpected(config_error("quillo_write", "create", *dir, fs::io_error(ec).message));
        made.keep();
    }
    auto path = fs::safe_join(work_dir, kConfigPath);
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto ec = fs::replace_file(*path, config_file_text(config)))
        return std::unexpected(config_error("quillo_write", "write", *path, fs::io_error(ec).message));
    return {};
}

fs::FsResult<QuilloGetOut> get(const WorkDir& work_dir) {
    auto path = fs::safe_join(work_dir, kConfigPath);
    if (!path) return std::unexpected(std::move(path.error()));
    const bool exists = is_config_file(*path);
    auto config = load(work_dir);
    // A broken file is an error here, unlike in load_or_default; `exists` lets the caller tell a
    // missing file's defaults from a stored config.
    if (!config) return std::unexpected(std::move(config.error()));
    return QuilloGetOut{std::string(kConfigPath), exists, std::move(*config)};
}

}  // namespace vnkn_serve::quillo
