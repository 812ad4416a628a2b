// The automatic fix of the notes a watcher batch reports changed, and its record of its own writes.

#include <mutex>
#include <string>
#include <unordered_map>

#include "lint/ids.hpp"
#include "lint/note_file.hpp"
#include "lint/scan.hpp"
#include "vantle_publish/lint.hpp"
#include "vantle_publish/paths/probe.hpp"
#include "vantle_publish_core/index.hpp"

namespace vantle_publish::lint {
namespace {

// Path to the SHA-256 hex of what the automatic fix last wrote there, for the life of the process:
// a change report whose content hashes to it is the fix's own write.
class FileContentHashMap {
public:
    static FileContentHashMap& instance() {
        static FileContentHashMap map;
        return map;
    }
    bool holds(const std::string& path, const std::string& hash) const {
        const std::lock_guard lock(mutex_);
        const auto it = hashes_.find(path);
        return it != hashes_.end() && it->second == hash;
    }
    void store(std::string path, std::string hash) {
        const std::lock_guard lock(mutex_);
        hashes_.insert_or_assign(std::move(path), std::move(hash));
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> hashes_;
};

}  // namespace

base::Result<void> auto_fix_on_update(std::span<const std::filesystem::path> changed_paths,
                                      const vantle_publish_core::engine::PublishEngine& /*engine*/,
                                      const vantle_publish_core::index::PostIndex& index,
                                      const std::filesystem::path& work_dir) {
    auto& written = FileContentHashMap::instance();
    MdFileList list;
    list.options.refresh_updated_at = true;
    list.options.id_exists = [&index](std::string_view id) { return index.check_id_exists(id); };

    const auto zone = base::time::Zone::local();
    for (const auto& path : changed_paths) {
        if (!paths::is_regular_file(path) || !is_markdown_path(path)) continue;
        auto note = read_note(path);
        if (!note) return std::unexpected(std::move(note.error()));
        if (written.holds(path.native(), hash_contents(note->text))) continue;
        list.files.push_back(file_info(path, *note, zone));
    }
    list.lint_all();
    for (const auto& file : list.files) {
        if (!file.has_fixable_issue()) continue;
        auto hash = file.write_back(work_dir);
        if (!hash) return std::unexpected(std::move(hash.error()));
        if (*hash) written.store(file.path.native(), std::move(**hash));
    }
    return {};
}

}  // namespace vantle_publish::lint
