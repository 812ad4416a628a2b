#pragma once
// URLs by the URL standard's basic parser: absolute URLs, relative references joined to a
// base, the standard serialisation. Domains are lower-cased (non-ASCII ones through
// UTS #46), IPv4 and IPv6 hosts normalised, dot segments removed, and each component
// percent-encoded with its encode set.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/err/error.hpp"
#include "base/url/encode.hpp"

namespace base::url {

enum class HostKind : std::uint8_t { None, Empty, Domain, Ipv4, Ipv6, Opaque };

class Url {
public:
    // An absolute URL. Failure reasons: "relative URL without a base", "empty host",
    // "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
    // "invalid domain character", "invalid international domain name".
    static Result<Url> parse(std::string_view input);
    // A URL or a relative reference resolved against `base`; also
    // "relative URL with a cannot-be-a-base base".
    static Result<Url> parse(std::string_view input, const Url& base);
    Result<Url> join(std::string_view reference) const { return parse(reference, *this); }

    // The serialisation ("href").
    std::string href() const;

    const std::string& scheme() const { return scheme_; }
    // http, https, ws, wss, ftp, file.
    bool is_special() const;
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    HostKind host_kind() const { return host_kind_; }
    // The serialised host ("example.com", "127.0.0.1", "[::1]"); absent when there is none.
    std::optional<std::string_view> host() const;
    std::optional<std::uint16_t> port() const { return port_; }
    // The port, or the scheme's default port when it has one.
    std::optional<std::uint16_t> port_or_default() const;
    // Whether the path is one opaque text ("mailto:x", "vantle:notes/a.md").
    bool has_opaque_path() const { return opaque_path_; }
    // The serialised path: "/a/b", "/", "" or the opaque path.
    std::string path() const;
    // The path segments, still percent-encoded (empty for an opaque path).
    std::span<const std::string> path_segments() const { return path_; }
    // Without the leading "?" / "#"; absent when the URL has none (present and empty for
    // a bare "?" / "#").
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    // The query read as form text ("+" is a space), in order.
    std::vector<std::pair<std::string, std::string>> query_pairs() const;
    // Host "localhost", an address in 127.0.0.0/8, or [::1].
    bool is_loopback() const;

    // Replace the query / fragment (percent-encoding what their sets require); absent
    // removes it.
    void set_query(std::optional<std::string_view> query);
    void set_fragment(std::optional<std::string_view> fragment);

    bool operator==(const Url& other) const = default;

private:
    friend class UrlParser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    HostKind host_kind_ = HostKind::None;
    std::string host_;
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::string opaque_;
    std::vector<std::string> path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// The default port of a special scheme (80 for http, ...), if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Whether the two URLs have one origin: the same scheme, host and port (a default port written or
// left out alike). URLs without a host or with an empty one (opaque paths, "file:///") have
// no origin: false.
bool same_origin(const Url& a, const Url& b);

}  // namespace base::url
