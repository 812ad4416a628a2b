#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <variant>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "serve/source_entry.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/file_copy.hpp"
#include "vantle_publish/serve/folder_copy.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve {

namespace fs = std::filesystem;

namespace {

base::Error path_error(const std::error_code& ec, const std::string& what, const fs::path& path) {
    return base::err::os_error(ec).context(what + " " + paths::path_text(path));
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

base::Result<void> copy_entry(int root_fd, const fs::path& source, const fs::directory_entry& entry,
                              const fs::path& target, std::set<std::string>& names) {
    const fs::path rel = paths::below_root(entry.path(), source);
    std::error_code ec;
    const auto type = entry.symlink_status(ec).type();
    if (ec) return std::unexpected(path_error(ec, "read status of", entry.path()));
    if (type == fs::file_type::directory) {
        fs::create_directory(target / rel, ec);
        if (ec) return std::unexpected(path_error(ec, "create folder", target / rel));
        return {};
    }
    auto opened = source_entry::open_entry(root_fd, rel);
    if (!opened) return std::unexpected(std::move(opened.error()).context("open " + paths::path_text(entry.path())));
    if (std::holds_alternative<source_entry::LeadsOut>(*opened)) {
        source_entry::warn_link_out(source, entry.path());
        return {};
    }
    const auto& fd = std::get<base::os::UniqueFd>(*opened);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(path_error(base::err::errno_code(errno), "read status of", entry.path()));
    if (S_ISDIR(st.st_mode)) return base::err::fail("link to a folder not copied: " + paths::path_text(entry.path()));
    if (!S_ISREG(st.st_mode)) return base::err::fail("not a regular file: " + paths::path_text(entry.path()));
    const std::string name = paths::path_text(rel.filename());
    file_copy::CopyOptions options{.keep_mtime = false, .on_chunk = [&] { names.insert(name); }};
    if (auto copied = file_copy::copy_open_file(fd.get(), target / rel, options); !copied)
        return std::unexpected(std::move(copied.error()).context("copy " + paths::path_text(entry.path())));
    return {};
}

base::Result<void> copy_tree(const fs::path& source, const fs::path& target, std::set<std::string>& names) {
    auto root = source_entry::open_source_root(source);
    if (!root) return std::unexpected(std::move(root.error()));
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(path_error(ec, "create folder", target));
    fs::recursive_directory_iterator it(source, ec);
    if (ec) return std::unexpected(path_error(ec, "list", source));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (auto copied = copy_entry(root->get(), source, *it, target, names); !copied) return copied;
    }
    if (ec) return std::unexpected(path_error(ec, "list", source));
    return {};
}

}  // namespace

base::Result<void> copy_dir(const fs::path& source, const fs::path& target) {
    std::set<std::string> names;
    if (auto copied = copy_tree(source, target, names); !copied)
        return std::unexpected(std::move(copied.error()).context("copy dir failed"));
    base::log::info(kLogTarget, "copy {} files: {}", names.size(), joined(names));
    return {};
}

}  // namespace vantle_publish::serve
