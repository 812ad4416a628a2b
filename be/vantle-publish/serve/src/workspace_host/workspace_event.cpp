/*
 * Turns a file notice into the change event sent to subscribers and writes that event as JSON. A
 * notice yields one event or none: its path is made relative to the work folder, with forward
 * slashes and no leading one, and has to pass the ignore rules.
 */
#include "vantle_publish/workspace_host/workspace_event.hpp"

#include <algorithm>

#include "base/json/writer.hpp"
#include "vantle_publish/ignore.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/watcher/path_within.hpp"

namespace vantle_publish::workspace_host {

namespace form = base::json::form;
using watcher::FileNotify;

const form::Record<WorkspaceEvent>& form_record(std::type_identity<WorkspaceEvent>) {
    static const form::Record<WorkspaceEvent> record{
        "WorkspaceEvent",
        {
            form::required<&WorkspaceEvent::kind>("kind"),
            form::required<&WorkspaceEvent::path>("path"),
            form::required<&WorkspaceEvent::index_generation>("indexGeneration"),
        }};
    return record;
}

std::string WorkspaceEvent::to_json() const {
    std::string text;
    base::json::Writer writer(text);
    form::write(writer, *this);
    return text;
}

namespace {

// Update and Modify both leave the switch for the last return, so subscribers see one name for the
// two.
const char* event_kind(FileNotify::Kind kind) {
    switch (kind) {
        case FileNotify::Kind::Create: return "create";
        case FileNotify::Kind::Delete: return "remove";
        case FileNotify::Kind::Rename: return "rename";
        case FileNotify::Kind::Update:
        case FileNotify::Kind::Modify: break;
    }
    return "modify";
}

}  // namespace

std::vector<WorkspaceEvent> file_notify_to_events(const std::filesystem::path& work_dir, const FileNotify& notice,
                                                  std::uint64_t generation) {
    // A rename is judged by where the file is now: moved out of the work folder, it gives no
    // event.
    const auto& path = notice.kind() == FileNotify::Kind::Rename ? notice.new_path() : notice.path();
    const auto below = watcher::relative_within(path, work_dir);
    if (!below) return {};
    std::string text = paths::path_text(*below);
    std::replace(text.begin(), text.end(), '\\', '/');
    // Cuts the leading slashes, so \docs\a.md ends as docs/a.md; a text of slashes alone becomes
    // empty, since npos erases it whole.
    text.erase(0, text.find_first_not_of('/'));
    if (ignore::notify_ignore(text)) return {};
    return {WorkspaceEvent{event_kind(notice.kind()), std::move(text), generation}};
}

}  // namespace vantle_publish::workspace_host
