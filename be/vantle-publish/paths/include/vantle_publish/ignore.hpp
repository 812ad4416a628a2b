#pragma once
// Which paths of a site stay out of the post index, and which file changes the watcher drops.
// Both rules look at the path's components as given, with no file-system access, from any
// thread. Callers pass the path relative to the root they work on ("notes/a.md", not
// "/home/u/.notes/notes/a.md"): the folders above the root would otherwise count as well, and a
// root below a hidden folder or a folder named "dist" would leave every file out.
//
// The components are the root "/" of an absolute path, a leading "." of a relative one, every
// "..", and every name; repeated separators, "." inside the path and a trailing separator give
// none. The first component that matches decides; with none, the answer is false.

#include <filesystem>

namespace vantle_publish::ignore {

// True when the file stays out of indexing: a component that begins with "." or "__", or that is
// "node_modules" or "dist". Components of one character and those that are not valid UTF-8 are
// passed over. Compared case-sensitively.
bool index_ignore(const std::filesystem::path& path);

// True when a change of the path is dropped: a component that begins with ".", that is
// "node_modules" or "dist" (case-sensitively), or "__vantle" directly followed by "cache" (ASCII
// case ignored in both). Changes elsewhere under "__vantle" pass, so configuration, theme and
// extension files reach the reload jobs. Components are compared as bytes.
bool notify_ignore(const std::filesystem::path& path);

}  // namespace vantle_publish::ignore
