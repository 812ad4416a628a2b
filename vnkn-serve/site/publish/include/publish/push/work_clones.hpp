#pragma once
// Where publish pushes keep their work clones: one folder per push under
// `__vantle/cache/publish-push`, held in use while its push runs. A push killed before it removed
// its folder leaves it there; the next push and the next open of the workspace remove it.

#include <filesystem>
#include <string>

namespace vnkn_serve::publish::push {

// `{work_dir}/__vantle/cache/publish-push`
std::filesystem::path work_clones_dir(const std::string& work_dir);

// Removes the work clones that no running push holds; failures are left alone (the next push or
// open tries again).
void remove_stale_work_clones(const std::string& work_dir);

}  // namespace vnkn_serve::publish::push
