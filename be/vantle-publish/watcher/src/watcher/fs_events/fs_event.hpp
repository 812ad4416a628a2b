#pragma once
// One change that the file-system watcher reports: its category and the absolute paths it
// concerns. A rename seen whole names the old path, then the new one; every other event names one.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish::watcher::fs_events {

enum class Category {
    Created,           // a name appeared: a file, a folder, a link
    Removed,           // a name went away, or a watched folder itself
    ModifiedData,      // a file's content was written
    ModifiedMetadata,  // permissions, owner, times or link count changed
    RenamedFrom,       // a name left by a rename whose other side lies outside the watched folders
    RenamedTo,         // a name arrived by a rename whose other side lies outside the watched folders
    RenamedBoth,       // a rename inside the watched folders: old path, new path
};

// "Created", "RenamedBoth", ...
std::string_view category_name(Category category);

struct FsEvent {
    Category category;
    std::vector<std::filesystem::path> paths;

    bool operator==(const FsEvent&) const = default;
};

// The category and the quoted paths: RenamedBoth("/w/a.md", "/w/b.md").
std::string debug_text(const FsEvent& event);

}  // namespace vantle_publish::watcher::fs_events
