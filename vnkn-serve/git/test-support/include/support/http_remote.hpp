#pragma once
// A loopback git remote for tests: the bare repositories under a folder served over smart HTTP
// by `git http-backend`, paths under "/auth/" behind Basic authentication, and a Git LFS batch
// endpoint with an object store, all on one test server that records every request.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/test_server.hpp"

namespace test_support {

class HttpRemote {
public:
    // Answers a request itself when it returns a reply (for failures the tests ask for).
    using Override = std::function<std::optional<base::http::TestReply>(const base::http::Request&)>;

    explicit HttpRemote(std::filesystem::path root);

    // "http://127.0.0.1:{port}{path}".
    std::string url(std::string_view path) const { return server_->url(path); }
    base::http::TestServer& server() { return *server_; }

    void set_override(Override o);
    // Called with every request before it is answered.
    void on_request(std::function<void(const base::http::Request&)> hook);

    // The LFS objects the server holds, by id.
    std::map<std::string, std::string> objects() const;
    void put_object(const std::string& oid, std::string bytes);

    static constexpr std::string_view USER = "alice";
    static constexpr std::string_view PASSWORD = "tok-3";

private:
    base::http::TestReply answer(const base::http::Request& req);
    base::http::TestReply lfs_batch(const base::http::Request& req);
    base::http::TestReply backend(const base::http::Request& req, std::string_view path);

    std::filesystem::path root_;
    mutable std::mutex lock_;
    Override override_;
    std::function<void(const base::http::Request&)> hook_;
    std::map<std::string, std::string> objects_;
    std::unique_ptr<base::http::TestServer> server_;
};

// The Basic value the remote expects.
std::string expected_authorization();

}  // namespace test_support
