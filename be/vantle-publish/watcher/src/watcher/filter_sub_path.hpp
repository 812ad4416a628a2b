#pragma once
// The folders one watch job watches, each tree once.

#include <filesystem>
#include <vector>

namespace vantle_publish::watcher {

// Sorts the folders ascending component by component, drops repeats (/a//b is /a/b; the first
// given stays) and every folder that lies inside another of the list (/a/b inside /a; /a/bc is
// not): each kept folder is watched with everything below it, so nothing is lost.
void filter_sub_path(std::vector<std::filesystem::path>& folders);

}  // namespace vantle_publish::watcher
