/*
 * Strips leading slashes from a path, has it guarded, then joins it to the workspace folder.
 */
#include "lint/only_path.hpp"

#include "quillo_utils/safe_join.hpp"

namespace vantle_publish::lint {

base::Result<OnlyPath> join_only_path(const std::filesystem::path& work_dir, std::string_view only_path) {
    // An absolute right-hand side would replace work_dir in the join, so "//a.md" becomes "a.md".
    const std::size_t start = only_path.find_first_not_of('/');
    const std::string_view rel = start == std::string_view::npos ? std::string_view() : only_path.substr(start);
    if (auto guarded = vnkn_serve::fs::safe_join(work_dir, rel); !guarded)
        return base::err::fail(guarded.error().message);
    return OnlyPath{std::string(rel), work_dir / rel};
}

}  // namespace vantle_publish::lint
