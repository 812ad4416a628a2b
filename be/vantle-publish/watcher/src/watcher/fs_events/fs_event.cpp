/*
 * Gives events a readable form: debug_text writes the name from category_name, then the paths in
 * brackets, each quoted on its own and parted by commas.
 */
#include "watcher/fs_events/fs_event.hpp"

#include "base/text/debug_quote.hpp"

namespace vantle_publish::watcher::fs_events {

std::string_view category_name(Category category) {
    switch (category) {
        case Category::Created: return "Created";
        case Category::Removed: return "Removed";
        case Category::ModifiedData: return "ModifiedData";
        case Category::ModifiedMetadata: return "ModifiedMetadata";
        case Category::RenamedFrom: return "RenamedFrom";
        case Category::RenamedTo: return "RenamedTo";
        case Category::RenamedBoth: return "RenamedBoth";
    }
    // Reached only by a value cast from outside the enumerators; with no default label, compilers
    // can warn when a new category has no case.
    return "Unknown";
}

std::string debug_text(const FsEvent& event) {
    std::string out(category_name(event.category));
    out += '(';
    for (std::size_t i = 0; i < event.paths.size(); ++i) {
        if (i != 0) out += ", ";
        out += base::text::debug_quote_path(event.paths[i].native());
    }
    out += ')';
    return out;
}

}  // namespace vantle_publish::watcher::fs_events
