#include "base/proc/shareable_env.hpp"

#include <array>
#include <cstdlib>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"

namespace base::proc {

namespace {

constexpr std::array<std::string_view, 14> secret_words = {
    "KEY",  "APIKEY",     "SECRET",      "TOKEN",   "PASS",   "PWD",     "PAT",
    "AUTH", "CREDENTIAL", "CREDENTIALS", "PRIVATE", "COOKIE", "SESSION", "DSN",
};

// Words that are secret alone and at the end of a longer word (PGPASSWORD).
constexpr std::array<std::string_view, 3> secret_word_endings = {"PASSWORD", "PASSWD", "PASSPHRASE"};

bool is_secret_word(std::string_view word) {
    for (std::string_view secret : secret_words) {
        if (word == secret) return true;
    }
    for (std::string_view ending : secret_word_endings) {
        if (word.ends_with(ending)) return true;
    }
    return false;
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

}  // namespace

bool is_secret_env_name(std::string_view name) {
    std::string upper = text::ascii_uppercase(name);
    std::string_view rest = upper;
    while (true) {
        auto cut = rest.find('_');
        if (is_secret_word(rest.substr(0, cut))) return true;
        if (cut == std::string_view::npos) return false;
        rest.remove_prefix(cut + 1);
    }
}

bool holds_url_credentials(std::string_view text) {
    for (auto sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 3)) {
        if (sep == 0 || !is_scheme_char(text[sep - 1])) continue;
        std::string_view authority = text.substr(sep + 3);
        authority = authority.substr(0, authority.find_first_of("/?# \t\r\n"));
        auto at = authority.rfind('@');
        if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) return true;
    }
    return false;
}

std::optional<std::string> shareable_env(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || is_secret_env_name(name)) return std::nullopt;
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !text::is_valid_utf8(value) || holds_url_credentials(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace base::proc
