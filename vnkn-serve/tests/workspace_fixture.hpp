#pragma once
// A temporary workspace folder for one test, and a JSON client of a running service.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/http/client.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"

namespace test_support {

class TempWorkspace {
public:
    // A folder holding `__vantle` unless `bare`.
    explicit TempWorkspace(bool bare = false) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillo-ws-XXXXXX").string();
        root_ = std::filesystem::canonical(::mkdtemp(tmpl.data()));
        if (!bare) std::filesystem::create_directory(root_ / "__vantle");
    }
    ~TempWorkspace() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempWorkspace(const TempWorkspace&) = delete;
    TempWorkspace& operator=(const TempWorkspace&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string str() const { return root_.string(); }
    std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

    std::filesystem::path write(const std::string& rel, const std::string& content = "") const {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::filesystem::path mkdir(const std::string& rel) const {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p);
        return p;
    }
    std::string read(const std::string& rel) const { return slurp(root_ / rel); }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path root_;
};

struct Reply {
    unsigned status = 0;
    std::string body;
    base::http::Headers headers;

    base::json::Value json() const {
        auto v = base::json::parse(body);
        return v ? *v : base::json::Value();
    }
    // The `error.code` of an error envelope.
    std::string code() const {
        auto v = json();
        const auto* e = v.find("error");
        const auto* c = e ? e->find("code") : nullptr;
        return c && c->is_string() ? c->as_string() : std::string();
    }
    std::string message() const {
        auto v = json();
        const auto* e = v.find("error");
        const auto* m = e ? e->find("message") : nullptr;
        return m && m->is_string() ? m->as_string() : std::string();
    }
};

class Api {
public:
    explicit Api(std::uint16_t port) : base_("http://127.0.0.1:" + std::to_string(port) + "/api") {}

    Reply post(const std::string& route, const base::json::Value& body) const { return post_text(route, body.dump()); }
    Reply post_text(const std::string& route, const std::string& body) const {
        return to_reply(base::http::post(base_ + route, body, "application/json"));
    }
    Reply get(const std::string& target) const { return to_reply(base::http::get(base_ + target)); }

private:
    static Reply to_reply(base::Result<base::http::ClientResponse> r) {
        if (!r) return Reply{0, r.error().display_chain(), {}};
        return Reply{r->status, std::move(r->body), std::move(r->headers)};
    }
    std::string base_;
};

}  // namespace test_support
