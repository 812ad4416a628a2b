#include "base/url/url.hpp"

#include <fmt/format.h>

namespace base::url {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special() const {
    return scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp" ||
           scheme_ == "file";
}

std::optional<std::string_view> Url::host() const {
    if (host_kind_ == HostKind::None) return std::nullopt;
    return std::string_view(host_);
}

std::optional<std::uint16_t> Url::port_or_default() const { return port_ ? port_ : default_port(scheme_); }

std::string Url::path() const {
    if (opaque_path_) return opaque_;
    std::string out;
    for (const std::string& segment : path_) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::optional<std::string_view> Url::query() const {
    if (!query_) return std::nullopt;
    return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
    if (!fragment_) return std::nullopt;
    return std::string_view(*fragment_);
}

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
    return query_ ? form_urldecode(*query_) : std::vector<std::pair<std::string, std::string>>{};
}

bool same_origin(const Url& a, const Url& b) {
    return a.host() && !a.host()->empty() && a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port_or_default() == b.port_or_default();
}

bool Url::is_loopback() const {
    switch (host_kind_) {
        case HostKind::Domain: return host_ == "localhost";
        case HostKind::Ipv4: return host_.starts_with("127.");
        case HostKind::Ipv6: return host_ == "[::1]";
        default: return false;
    }
}

void Url::set_query(std::optional<std::string_view> query) {
    if (!query)
        query_.reset();
    else
        query_ = percent_encode(*query, is_special() ? special_query_set : query_set);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
    if (!fragment)
        fragment_.reset();
    else
        fragment_ = percent_encode(*fragment, fragment_set);
}

std::string Url::href() const {
    std::string out = scheme_;
    out.push_back(':');
    if (host_kind_ != HostKind::None) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) {
                out.push_back(':');
                out += password_;
            }
            out.push_back('@');
        }
        out += host_;
        if (port_) out += fmt::format(":{}", *port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        out += "/.";
    }
    out += path();
    if (query_) {
        out.push_back('?');
        out += *query_;
    }
    if (fragment_) {
        out.push_back('#');
        out += *fragment_;
    }
    return out;
}

}  // namespace base::url
