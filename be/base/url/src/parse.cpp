// The basic URL parser, state by state, over a cleaned-up input.

#include <charconv>
#include <limits>
#include <string>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/url/url.hpp"
#include "host.hpp"

namespace base::url {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts "C|" as well as "C:". path_then_rest stores the colon form, which the normalized test
// below expects.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

// The letter must stand as a whole segment: "C:" and "C:/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Escaped dots count as dots, so "%2e" cannot slip past path normalisation as an ordinary segment.
bool is_single_dot(std::string_view s) { return s == "." || base::text::eq_ignore_ascii_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    if (s == "..") return true;
    const auto ci = [](std::string_view a, std::string_view b) { return base::text::eq_ignore_ascii_case(a, b); };
    return ci(s, ".%2e") || ci(s, "%2e.") || ci(s, "%2e%2e");
}

std::unexpected<Error> fail(std::string_view message) { return std::unexpected(Error(std::string(message))); }

// Leading and trailing C0 controls and spaces go, and every tab and newline.
std::string clean_input(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    // Checked after the removals, so the text that is parsed is valid UTF-8 even where a dropped
    // byte joined two others.
    if (!base::text::is_valid_utf8(out)) out = base::text::from_utf8_lossy(out);
    return out;
}

}  // namespace

// Parses one URL, optionally against a base. run() reads the scheme and picks a route; each route
// fills url_ and hands a position in s_ to the next, through authority and path to query and
// fragment. Methods return the finished URL by moving url_ out, so a parser is good for a single
// run(). special_ has to be set before separators are tested, because it decides whether a
// backslash counts as a slash.
class UrlParser {
public:
    UrlParser(std::string_view input, const Url* base) : s_(clean_input(input)), base_(base) {}

    Result<Url> run() {
        if (s_.size() > std::numeric_limits<std::uint32_t>::max()) return fail("URLs more than 4 GB are not supported");
        std::size_t p = 0;
        // A scheme needs a leading letter and a closing colon. Without the colon, as in "foo/bar",
        // scheme_ stays empty, p stays 0 and the whole text is treated as a relative reference.
        if (!s_.empty() && is_alpha(s_[0])) {
            std::size_t i = 1;
            while (i < s_.size() &&
                   (is_alpha(s_[i]) || is_digit(s_[i]) || s_[i] == '+' || s_[i] == '-' || s_[i] == '.'))
                ++i;
            if (i < s_.size() && s_[i] == ':') {
                url_.scheme_ = base::text::ascii_lowercase(std::string_view(s_).substr(0, i));
                p = i + 1;
            }
        }
        if (url_.scheme_.empty()) return no_scheme();
        special_ = url_.is_special();
        if (url_.scheme_ == "file") {
            // A base with another scheme is dropped here, so file() can take any non-null base as
            // a file URL.
            return file(p, base_ != nullptr && base_->scheme_ == "file" ? base_ : nullptr);
        }
        if (special_) {
            if (base_ != nullptr && base_->scheme_ == url_.scheme_ && !starts_with(p, "//")) return relative(p);
            return authority(skip_slashes(p));
        }
        if (at(p) == '/') {
            if (at(p + 1) == '/') return authority(p + 2);
            return path_then_rest(p + 1);
        }
        return opaque_path(p);
    }

private:
    // -1 past the end allows lookahead without bounds checks. The cast keeps bytes from 0x80 up
    // from turning negative and being mistaken for it.
    int at(std::size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : -1; }
    bool starts_with(std::size_t p, std::string_view prefix) const {
        // The clamp matters because substr throws when the position is beyond the end.
        return std::string_view(s_).substr(std::min(p, s_.size())).starts_with(prefix);
    }
    bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
    std::size_t skip_slashes(std::size_t p) const {
        while (at(p) == '/' || at(p) == '\\') ++p;
        return p;
    }

    Result<Url> no_scheme() {
        if (base_ == nullptr) return fail("relative URL without a base");
        // An opaque path has no segments to resolve against, so the reference may only replace the
        // fragment. Everything else, the query included, is kept from the base.
        if (base_->opaque_path_) {
            if (at(0) != '#') return fail("relative URL with a cannot-be-a-base base");
            url_ = *base_;
            url_.fragment_.reset();
            query_and_fragment(0);
            return std::move(url_);
        }
        url_.scheme_ = base_->scheme_;
        special_ = url_.is_special();
        if (url_.scheme_ == "file") return file(0, base_);
        return relative(0);
    }

    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_kind_ = base_->host_kind_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }

    Result<Url> relative(std::size_t p) {
        if (is_slash(at(p))) {
            // Two separators start a new authority, so nothing but the scheme comes from the base.
            // Special schemes skip further slashes as well; others skip exactly two.
            if (is_slash(at(p + 1))) return authority(special_ ? skip_slashes(p) : p + 2);
            copy_authority_from_base();
            return path_then_rest(p + 1);
        }
        copy_authority_from_base();
        url_.path_ = base_->path_;
        // The query survives only if the reference is empty or starts with "#". A "?" overwrites
        // it, and a path resets it below.
        url_.query_ = base_->query_;
        if (p >= s_.size()) return std::move(url_);
        if (at(p) == '?' || at(p) == '#') {
            query_and_fragment(p);
            return std::move(url_);
        }
        url_.query_.reset();
        // The last base segment is replaced: with a base path of /a/b, the reference "c" gives
        // /a/c.
        shorten_path();
        return path_then_rest(p);
    }

    Result<Url> authority(std::size_t from) {
        std::size_t end = from;
        while (end < s_.size() && s_[end] != '/' && s_[end] != '?' && s_[end] != '#' &&
               !(special_ && s_[end] == '\\')) {
            ++end;
        }
        std::string_view auth = std::string_view(s_).substr(from, end - from);
        // The last "@" ends the user info, so in "a@b@h" the host is "h" and the earlier "@"
        // belongs to the user name.
        if (const std::size_t at_sign = auth.rfind('@'); at_sign != std::string_view::npos) {
            const std::string_view userinfo = auth.substr(0, at_sign);
            // The first colon splits name from password, so "u:p:q" has the password "p:q".
            const std::size_t colon = userinfo.find(':');
            url_.username_ = percent_encode(userinfo.substr(0, colon), userinfo_set);
            url_.password_ = colon == std::string_view::npos ? std::string()
                                                             : percent_encode(userinfo.substr(colon + 1), userinfo_set);
            auth.remove_prefix(at_sign + 1);
            if (auth.empty()) return fail("empty host");
        }
        std::size_t colon = std::string_view::npos;
        bool in_brackets = false;
        // Colons inside brackets belong to an IPv6 address. In "[::1]:80" the port separator is
        // the one after "]".
        for (std::size_t i = 0; i < auth.size(); ++i) {
            if (auth[i] == '[')
                in_brackets = true;
            else if (auth[i] == ']')
                in_brackets = false;
            else if (auth[i] == ':' && !in_brackets) {
                colon = i;
                break;
            }
        }
        const std::string_view host_text = auth.substr(0, colon);
        if (host_text.empty() && (special_ || colon != std::string_view::npos)) return fail("empty host");
        auto host = detail::parse_host(host_text, special_);
        if (!host) return std::unexpected(std::move(host.error()));
        url_.host_kind_ = host->kind;
        url_.host_ = std::move(host->text);
        if (colon != std::string_view::npos) {
            const std::string_view digits = auth.substr(colon + 1);
            // A colon with no digits, as in "h:", is accepted and leaves the port unset.
            if (!digits.empty()) {
                unsigned long value = 0;
                for (char c : digits) {
                    if (!is_digit(c)) return fail("invalid port number");
                    value = value * 10 + static_cast<unsigned>(c - '0');
                    // Tested after each digit, so a long run of digits stops here before value can
                    // overflow.
                    if (value > 65535) return fail("invalid port number");
                }
                // The default port of the scheme is left unset, so a URL that spells it out equals
                // one that omits it.
                if (default_port(url_.scheme_) != value) url_.port_ = static_cast<std::uint16_t>(value);
            }
        }
        return path_start(end);
    }

    Result<Url> path_start(std::size_t p) {
        if (special_) {
            if (is_slash(at(p))) ++p;
            return path_then_rest(p);
        }
        if (at(p) == '?' || at(p) == '#') {
            query_and_fragment(p);
            return std::move(url_);
        }
        if (at(p) == '/') return path_then_rest(p + 1);
        return std::move(url_);
    }

    // Reached with or without an explicit scheme, so it sets scheme_ and special_ itself. The host
    // starts as empty and is taken from file_base only if the reference does not name its own.
    Result<Url> file(std::size_t p, const Url* file_base) {
        url_.scheme_ = "file";
        special_ = true;
        url_.host_kind_ = HostKind::Empty;
        url_.host_.clear();
        if (is_slash(at(p))) {
            if (is_slash(at(p + 1))) return file_host(p + 2);
            if (file_base != nullptr) {
                url_.host_kind_ = file_base->host_kind_;
                url_.host_ = file_base->host_;
                if (!starts_with_windows_drive_letter(std::string_view(s_).substr(p + 1)) &&
                    !file_base->path_.empty() && is_normalized_windows_drive_letter(file_base->path_[0])) {
                    url_.path_.push_back(file_base->path_[0]);
                }
            }
            return path_then_rest(p + 1);
        }
        if (file_base != nullptr) {
            url_.host_kind_ = file_base->host_kind_;
            url_.host_ = file_base->host_;
            url_.path_ = file_base->path_;
            url_.query_ = file_base->query_;
            if (p >= s_.size()) return std::move(url_);
            if (at(p) == '?' || at(p) == '#') {
                query_and_fragment(p);
                return std::move(url_);
            }
            url_.query_.reset();
            // A reference that starts with a drive letter replaces the whole base path instead of
            // its last segment.
            if (!starts_with_windows_drive_letter(std::string_view(s_).substr(p)))
                shorten_path();
            else
                url_.path_.clear();
        }
        return path_then_rest(p);
    }

    Result<Url> file_host(std::size_t from) {
        std::size_t end = from;
        while (end < s_.size() && s_[end] != '/' && s_[end] != '\\' && s_[end] != '?' && s_[end] != '#') ++end;
        const std::string_view buffer = std::string_view(s_).substr(from, end - from);
        if (is_windows_drive_letter(buffer)) return path_then_rest(from);
        if (!buffer.empty()) {
            auto host = detail::parse_host(buffer, true);
            if (!host) return std::unexpected(std::move(host.error()));
            if (host->text == "localhost") {
                url_.host_kind_ = HostKind::Empty;
                url_.host_.clear();
            } else {
                url_.host_kind_ = host->kind;
                url_.host_ = std::move(host->text);
            }
        }
        return path_start(end);
    }

    void shorten_path() {
        // The drive letter of a file path acts as its root, so ".." cannot remove it.
        if (url_.scheme_ == "file" && url_.path_.size() == 1 && is_normalized_windows_drive_letter(url_.path_[0])) {
            return;
        }
        if (!url_.path_.empty()) url_.path_.pop_back();
    }

    // Path segments from `p` (just after a separator, or at the start of a relative
    // path) up to "?", "#" or the end; then the query and fragment.
    Result<Url> path_then_rest(std::size_t p) {
        while (true) {
            std::size_t end = p;
            while (end < s_.size() && !is_slash(at(end)) && s_[end] != '?' && s_[end] != '#') ++end;
            const std::string_view buffer = std::string_view(s_).substr(p, end - p);
            const bool separator = is_slash(at(end));
            // Dot segments are recognised in the raw text, before encoding.
            if (is_double_dot(buffer)) {
                shorten_path();
                // A dot segment at the end leaves an empty one behind to keep the trailing slash:
                // /a/b/.. becomes /a/ and not /a.
                if (!separator) url_.path_.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (!separator) url_.path_.emplace_back();
            } else {
                std::string segment = percent_encode(buffer, path_set);
                // Only the first segment of a file path can be a drive letter. Storing it with ":"
                // lets shorten_path and later use as a base recognise it.
                if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(segment)) segment[1] = ':';
                url_.path_.push_back(std::move(segment));
            }
            if (!separator) {
                // The position stays on "?", "#" or the end, which is what query_and_fragment
                // expects.
                p = end;
                break;
            }
            p = end + 1;
        }
        query_and_fragment(p);
        return std::move(url_);
    }

    // Kept as one string: slashes do not split it and dot segments are not resolved.
    Result<Url> opaque_path(std::size_t p) {
        url_.opaque_path_ = true;
        std::size_t end = p;
        while (end < s_.size() && s_[end] != '?' && s_[end] != '#') ++end;
        url_.opaque_ = percent_encode(std::string_view(s_).substr(p, end - p), c0_control_set);
        query_and_fragment(end);
        return std::move(url_);
    }

    // Does nothing unless p is on "?" or "#", so values copied from a base survive. A bare "?" or
    // "#" sets an empty value, which differs from an unset one.
    void query_and_fragment(std::size_t p) {
        if (at(p) == '?') {
            // The first "#" ends the query, so any later "?" or "#" is part of the fragment.
            std::size_t end = s_.find('#', p + 1);
            if (end == std::string::npos) end = s_.size();
            url_.query_ = percent_encode(std::string_view(s_).substr(p + 1, end - p - 1),
                                         special_ ? special_query_set : query_set);
            p = end;
        }
        if (at(p) == '#') url_.fragment_ = percent_encode(std::string_view(s_).substr(p + 1), fragment_set);
    }

    std::string s_;
    // Borrowed and null when there is no base; it must outlive run().
    const Url* base_;
    Url url_;
    bool special_ = false;
};

Result<Url> Url::parse(std::string_view input) { return UrlParser(input, nullptr).run(); }

Result<Url> Url::parse(std::string_view input, const Url& base) { return UrlParser(input, &base).run(); }

}  // namespace base::url
