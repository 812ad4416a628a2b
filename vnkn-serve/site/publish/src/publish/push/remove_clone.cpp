#include "publish/push/remove_clone.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace vnkn_serve::publish::push {

namespace fsys = std::filesystem;

namespace {

constexpr unsigned kMostRemovers = 8;

bool is_real_folder(const fsys::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fsys::file_type::directory;
}

// The entries two levels down, and the top-level ones that are not folders: pieces of work of
// about the same size for a site's folders and for ".git".
std::vector<fsys::path> removal_pieces(const fsys::path& root) {
    std::vector<fsys::path> pieces;
    std::error_code ec;
    for (fsys::directory_iterator top(root, ec); !ec && top != fsys::directory_iterator(); top.increment(ec)) {
        if (!is_real_folder(*top)) {
            pieces.push_back(top->path());
            continue;
        }
        std::error_code inner;
        for (fsys::directory_iterator it(top->path(), inner); !inner && it != fsys::directory_iterator();
             it.increment(inner))
            pieces.push_back(it->path());
    }
    return pieces;
}

}  // namespace

void remove_work_clone(const fsys::path& root) {
    const std::vector<fsys::path> pieces = removal_pieces(root);
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t i = next++; i < pieces.size(); i = next++) {
            std::error_code ignored;
            fsys::remove_all(pieces[i], ignored);
        }
    };
    {
        const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, kMostRemovers);
        const auto helpers = std::min<std::size_t>(wanted - 1, pieces.size() / 2);
        std::vector<std::jthread> removers;
        try {
            for (std::size_t i = 0; i < helpers; ++i) removers.emplace_back(drain);
        } catch (const std::system_error&) {
            // no more threads to be had: the ones running and this one share the rest
        }
        drain();
    }
    std::error_code ignored;
    fsys::remove_all(root, ignored);  // the emptied folders, and anything a failure left
}

}  // namespace vnkn_serve::publish::push
