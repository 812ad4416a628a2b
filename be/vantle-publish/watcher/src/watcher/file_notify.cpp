/*
 * Builds file notices and gives them their text form, their hash and a walk over their paths. A
 * Rename is the one kind that fills the second path, so the text and the walk check the kind
 * before they use it.
 */
#include "vantle_publish/watcher/file_notify.hpp"

#include "base/text/debug_quote.hpp"

namespace vantle_publish::watcher {

FileNotify FileNotify::of(Kind kind, std::filesystem::path path) { return FileNotify(kind, std::move(path), {}); }

FileNotify FileNotify::rename(std::filesystem::path old_path, std::filesystem::path new_path) {
    return FileNotify(Kind::Rename, std::move(old_path), std::move(new_path));
}

std::string FileNotify::debug_text() const {
    std::string out(kind_name(kind_));
    out += '(';
    out += base::text::debug_quote_path(path_.native());
    if (kind_ == Kind::Rename) {
        out += ", ";
        out += base::text::debug_quote_path(new_path_.native());
    }
    out += ')';
    return out;
}

std::string_view kind_name(FileNotify::Kind kind) {
    switch (kind) {
        case FileNotify::Kind::Create: return "Create";
        case FileNotify::Kind::Update: return "Update";
        case FileNotify::Kind::Delete: return "Delete";
        case FileNotify::Kind::Rename: return "Rename";
        case FileNotify::Kind::Modify: return "Modify";
    }
    // Reached only by a value outside the enumerators.
    return "Unknown";
}

std::size_t FileNotifyHash::operator()(const FileNotify& notice) const {
    std::size_t h = static_cast<std::size_t>(notice.kind());
    // Multiplying before each mix makes the order of the paths count, so a rename from a to b and
    // its reverse normally hash differently. Equal paths have equal hash values, as lookups in
    // hashed sets need.
    for (const auto* part : {&notice.path(), &notice.new_path()}) h = h * 1000003u ^ std::filesystem::hash_value(*part);
    return h;
}

const std::filesystem::path* FileNotifyIterator::next() {
    const std::size_t count = notice_.kind() == FileNotify::Kind::Rename ? 2 : 1;
    // The position stops at the count, so further calls keep returning nullptr.
    if (position_ >= count) return nullptr;
    return position_++ == 0 ? &notice_.path() : &notice_.new_path();
}

}  // namespace vantle_publish::watcher
