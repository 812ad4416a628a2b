#pragma once
// Removing a push's work clone, several folders at once: unlinking thousands of small files is
// bound by the file system's latency, which parallel removals in different folders overlap.

#include <filesystem>

namespace vnkn_serve::publish::push {

// Removes `root` and everything beneath it; links are removed themselves, never followed.
// Failures are left alone (the next push or open removes what is left).
void remove_work_clone(const std::filesystem::path& root);

}  // namespace vnkn_serve::publish::push
