#pragma once
// Fixtures of theme install tests: archives written with libarchive, a loopback asset CDN with
// scripted replies, and coroutines run on the test's own thread (so its log capture sees them).

#include <archive.h>
#include <archive_entry.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/http/test_server.hpp"

namespace theme_test {

struct Entry {
    enum class Type { File, Folder, Symlink, Hardlink };
    std::string path;
    std::string body{};  // link target for links
    Type type = Type::File;
};

// Writes the entries as a ZIP, gzip TAR or TAR archive, by the file name's ending.
inline void write_archive(const std::filesystem::path& file, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    const std::string name = file.string();
    if (name.ends_with(".zip") || name.ends_with(".ZIP")) {
        archive_write_set_format_zip(a);
    } else {
        if (name.ends_with("gz")) {
            archive_write_add_filter_gzip(a);
        }
        archive_write_set_format_pax_restricted(a);
    }
    archive_write_open_filename(a, name.c_str());
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        switch (e.type) {
            case Entry::Type::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.body.size()));
                break;
            case Entry::Type::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case Entry::Type::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.body.c_str());
                break;
            case Entry::Type::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.body.c_str());
                break;
        }
        archive_entry_set_perm(entry, e.type == Entry::Type::Folder ? 0755 : 0644);
        archive_write_header(a, entry);
        if (e.type == Entry::Type::File) {
            archive_write_data(a, e.body.data(), e.body.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

inline std::string theme_yaml(const std::string& name, const std::string& version = "1.0.0") {
    return "name: " + name + "\nversion: " + version + "\nrepository: https://example.com/" + name + "\n";
}

// Answers by path; unknown paths get 404. Records every request target. On 127.0.0.1, or on
// another loopback address as a stand-in for a foreign host.
class Cdn {
public:
    explicit Cdn(std::string address = "127.0.0.1") {
        auto started = base::http::TestServer::start_at(
            std::move(address),
            [this](const base::http::Request& r) {
                std::lock_guard lock(mutex_);
                const std::string path(r.head.path());
                targets_.push_back(path);
                auto found = replies_.find(path);
                return found == replies_.end() ? base::http::TestReply{.status = 404, .body = "not found"}
                                               : found->second;
            },
            std::chrono::seconds(60));
        server_ = std::move(*started);
    }
    void put(const std::string& path, base::http::TestReply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    void put(const std::string& path, std::string body) { put(path, base::http::TestReply{.body = std::move(body)}); }
    std::string url(const std::string& path = "") const { return server_->url(path); }
    std::string base() const { return server_->url(""); }
    std::uint16_t port() const { return server_->port(); }
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, base::http::TestReply> replies_;
    std::vector<std::string> targets_;
    std::unique_ptr<base::http::TestServer> server_;  // last: stops first
};

template <class T>
boost::asio::awaitable<void> store(boost::asio::awaitable<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

// Runs the coroutine to its end on this thread.
template <class T>
T run_here(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    std::optional<T> out;
    boost::asio::co_spawn(io, store(std::move(task), out), boost::asio::detached);
    io.run();
    return std::move(*out);
}

}  // namespace theme_test
