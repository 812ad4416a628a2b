/*
 * Tests build a folder to open, then send requests through Api, whose calls all end in to_reply,
 * so a refused connection and an HTTP answer both come back as a Reply to assert on.
 */
#pragma once
// A temporary workspace folder for one test, and a JSON client of a running service.

#include <filesystem>
#include <string>

#include "base/http/client.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// A workspace folder: a temporary folder holding `__vantle` unless `bare`.
class TempWorkspace : public TempDir {
public:
    explicit TempWorkspace(bool bare = false) : TempDir("quillo-ws") {
        if (!bare) std::filesystem::create_directory(path() / "__vantle");
    }

    const std::filesystem::path& root() const { return path(); }
};

struct Reply {
    // Stays 0 when no HTTP answer came; body then holds the client's error text.
    unsigned status = 0;
    std::string body;
    base::http::Headers headers;

    base::json::Value json() const {
        auto v = base::json::parse(body);
        // A body that does not parse gives a default Value, so callers cannot tell it from an
        // answer without the field.
        return v ? *v : base::json::Value();
    }
    // The `error.code` of an error envelope.
    std::string code() const {
        // Keeps the parsed value alive while e and c point into it; {"error":{"code":"x"}} gives
        // "x", {"ok":true} gives "".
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
    // Routes are appended as they are, so they need their leading slash: "/find" becomes
    // ".../api/find".
    explicit Api(std::uint16_t port) : base_("http://127.0.0.1:" + std::to_string(port) + "/api") {}

    Reply post(const std::string& route, const base::json::Value& body) const { return post_text(route, body.dump()); }
    Reply post_text(const std::string& route, const std::string& body) const {
        return to_reply(base::http::post(base_ + route, body, "application/json"));
    }
    Reply get(const std::string& target) const { return to_reply(base::http::get(base_ + target)); }

private:
    // Taken by value so that body and headers can be moved out.
    static Reply to_reply(base::Result<base::http::ClientResponse> r) {
        if (!r) return Reply{0, r.error().display_chain(), {}};
        return Reply{r->status, std::move(r->body), std::move(r->headers)};
    }
    std::string base_;
};

}  // namespace test_support
