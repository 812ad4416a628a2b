#include "publish/push/remove_clone.hpp"

#include <system_error>
#include <vector>

#include "base/async/parallel.hpp"

namespace vnkn_serve::publish::push {

namespace fsys = std::filesystem;

namespace {

bool is_real_folder(const fsys::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fsys::file_type::directory;
}

// The entries two levels down, and the top-level ones that are not folders: pieces of work of
// about the same size for a site's folders and for ".git". They are taken in turns from each
// top-level folder, so that removers side by side work in different folders: removing an entry
// holds its folder's lock, and removers in one folder would wait on each other.
std::vector<fsys::path> removal_pieces(const fsys::path& root) {
    std::vector<std::vector<fsys::path>> groups;
    std::error_code ec;
    for (fsys::directory_iterator top(root, ec); !ec && top != fsys::directory_iterator(); top.increment(ec)) {
        std::vector<fsys::path>& group = groups.emplace_back();
        if (!is_real_folder(*top)) {
            group.push_back(top->path());
            continue;
        }
        std::error_code inner;
        for (fsys::directory_iterator it(top->path(), inner); !inner && it != fsys::directory_iterator();
             it.increment(inner))
            group.push_back(it->path());
    }
    std::vector<fsys::path> pieces;
    for (std::size_t turn = 0, taken = 1; taken != 0; ++turn) {
        taken = 0;
        for (auto& group : groups)
            if (turn < group.size()) {
                pieces.push_back(std::move(group[turn]));
                ++taken;
            }
    }
    return pieces;
}

}  // namespace

void remove_work_clone(const fsys::path& root) {
    const std::vector<fsys::path> pieces = removal_pieces(root);
    // A piece that fails is left to the removal of the whole below, which leaves its failures too.
    (void)base::async::run_parallel(pieces.size(), [&](std::size_t i) -> base::Result<void> {
        std::error_code ignored;
        fsys::remove_all(pieces[i], ignored);
        return {};
    });
    std::error_code ignored;
    fsys::remove_all(root, ignored);  // the emptied folders, and anything a failure left
}

}  // namespace vnkn_serve::publish::push
