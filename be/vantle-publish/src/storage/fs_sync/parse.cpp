/*
 * Sorts content files into kinds, loads markdown notes with their reference definitions, and reads
 * the size and modification time of files. A note that fails to load is logged and reported as a
 * ParseFailed value, while the stat and extraction functions return their errors to the caller.
 * Loading takes the time and size as arguments, so they have to be obtained first, for instance
 * through file_stat or, for many paths, file_stats.
 */
#include "vantle_publish/storage/fs_sync/parse.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "base/os/unique_fd.hpp"
#include "base/text/utf8.hpp"
#include "storage/fs_sync/log_target.hpp"
#include "vantle_publish/extend/fs_post.hpp"
#include "vantle_publish/paths/file_time.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/storage/file_bytes.hpp"
#include "vantle_publish_core/content_resources.hpp"

namespace vantle_publish::storage::fs_sync::parse {

namespace fs = std::filesystem;

// The extension includes its dot, so size 3 leaves exactly two letters, in either case. A file
// named just `.md` has no extension and does not count.
bool is_markdown(const fs::path& path) {
    const std::string ext = path.extension().native();
    return ext.size() == 3 && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

ParsedFile parse_file_to_parsed(const fs::path& path, const publish_runtime::PublishRuntime& runtime,
                                std::string logical_path, std::uint64_t mtime_ns, std::uint64_t size) {
    const bool markdown = is_markdown(path);
    // The name must match exactly, case included; `Index.yaml` ends up as OtherFile.
    if (path.filename() == "index.yaml") return LegacyIndexYaml{};
    if (!markdown) return OtherFile{};
    auto loaded = extend::fs_post::load_core_from_disk(runtime.engine(), path, std::move(logical_path), mtime_ns, size);
    if (!loaded) {
        log_parse_failure(path, loaded.error());
        return ParseFailed{};
    }
    // The definitions come from the text already loaded, which saves a second read of the file.
    return ParsedPost{std::move(loaded->post), path, ref_defs_of_text(loaded->text)};
}

void log_parse_failure(const fs::path& path, const base::Error& error) {
    base::log::error(kLogTarget, "parse markdown failed: {}: {}", paths::path_text(path), error.display_chain());
}

std::vector<std::pair<std::string, std::string>> ref_defs_of_text(std::string_view markdown) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [label, def] : vantle_publish_core::content_resources::extract_ref_def_map(markdown))
        out.emplace_back(label, std::move(def.dest));
    return out;
}

namespace {

// `file_stat` of `name` in the folder open at `folder` (or AT_FDCWD), `path` being the note's path.
base::Result<FileStat> file_stat_at(int folder, const char* name, const fs::path& path) {
    struct stat st{};
    // With flags 0 a symbolic link is followed, so time and size are those of its target.
    if (::fstatat(folder, name, &st, 0) != 0) {
        const std::string shown = paths::path_text(path);
        return std::unexpected(base::err::os_error(errno).context(shown).context("stat failed: " + shown));
    }
    return FileStat{paths::nanos_since_epoch(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)),
                    static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

base::Result<FileStat> file_stat(const fs::path& path) { return file_stat_at(AT_FDCWD, path.c_str(), path); }

// `stats` must already hold at least `end` elements; result i belongs to path i and slots outside
// the range are left alone. The folder stays open across neighbouring paths that share it, so
// paths grouped by folder need the fewest opens.
void file_stats(const std::vector<fs::path>& paths, std::size_t begin, std::size_t end,
                std::vector<base::Result<FileStat>>& stats) {
    base::os::UniqueFd folder;
    // A view into an element of `paths`, which must therefore not change during the loop.
    std::string_view folder_text;  // of `folder`, when open
    for (std::size_t i = begin; i < end; ++i) {
        const std::string& text = paths[i].native();
        const std::size_t slash = text.rfind('/');
        // Without a slash there is no folder part, and after a final slash there is no name, so
        // the full path is used.
        if (slash == std::string::npos || slash + 1 == text.size()) {
            stats[i] = file_stat(paths[i]);
            continue;
        }
        // For `/a/b.md` the slash is at 2 and the parent is `/a`; for `/b.md` it is at 0, and one
        // character is kept so that the parent is `/`.
        const std::string_view parent = std::string_view(text).substr(0, slash == 0 ? 1 : slash);
        if (!folder || parent != folder_text) {
            // O_PATH is enough for fstatat and needs no read permission on the folder. The copy
            // supplies the terminating null that the view lacks.
            folder.reset(::open(std::string(parent).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            // After a failed open the text is cleared, so the next file there tries again;
            // meanwhile this file is looked up by its full path, which yields its own result or
            // error.
            folder_text = folder ? parent : std::string_view();
        }
        stats[i] = folder ? file_stat_at(folder.get(), text.c_str() + slash + 1, paths[i]) : file_stat(paths[i]);
    }
}

base::Result<std::vector<std::pair<std::string, std::string>>> extract_ref_defs_from_path(const fs::path& path) {
    const std::string shown = paths::path_text(path);
    auto text = read_file_bytes(path);
    if (!text) {
        return std::unexpected(
            base::err::os_error(text.error()).context(shown).context("read markdown for ref_defs: " + shown));
    }
    // Invalid UTF-8 is an error here, not replaced, so the extractor only gets well-formed text.
    if (!base::text::is_valid_utf8(*text)) {
        return std::unexpected(
            base::Error("stream did not contain valid UTF-8").context("read markdown for ref_defs: " + shown));
    }
    return ref_defs_of_text(*text);
}

}  // namespace vantle_publish::storage::fs_sync::parse
