/*
 * Masks credentials in a copy of the text, in up to three passes: the secret as it stands, the
 * secret as JSON escapes it, then whatever follows a credential header name. The last pass needs
 * no known secret, so it also runs when the secret is empty. A header value the first passes have
 * already masked is simply masked again.
 */
#include "redact.hpp"

#include <array>

#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "base/text/case.hpp"

namespace vnkp_algolia::redact {

namespace {

constexpr std::array<std::string_view, 2> kSecretNames = {"x-algolia-api-key", "authorization"};

void replace_all(std::string& text, std::string_view needle) {
    if (needle.empty()) return;
    // The search resumes behind the inserted mark, so a needle that is part of "[redacted]" cannot
    // be found in it again and loop forever.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + kRedacted.size()))
        text.replace(at, needle.size(), kRedacted);
}

bool ends_value(char c) {
    return c == '"' || c == '\'' || c == '\\' || c == ',' || c == '&' || c == '}' || c == '<' || c == '\r' || c == '\n';
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// From `at`, just after a name: the start of its value, or npos when no separator follows.
std::size_t value_start(const std::string& text, std::size_t at) {
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
    while (at < text.size() && blank(text[at])) ++at;
    if (at >= text.size() || (text[at] != ':' && text[at] != '=')) return std::string::npos;
    ++at;
    while (at < text.size() && blank(text[at])) ++at;
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
    return at;
}

void redact_named_values(std::string& text) {
    // Names are looked up in `lower` while values are copied from `text`; this needs the
    // lower-casing to keep every byte offset.
    const std::string lower = base::text::ascii_lowercase(text);
    std::string out;
    std::size_t copied = 0;
    bool redacted = false;
    for (std::size_t at = 0; at < lower.size(); ++at) {
        for (std::string_view name : kSecretNames) {
            if (lower.compare(at, name.size(), name) != 0) continue;
            const std::size_t start = value_start(text, at + name.size());
            if (start == std::string::npos) continue;
            std::size_t end = start;
            while (end < text.size() && !ends_value(text[end])) ++end;
            if (end == start) continue;
            out.append(text, copied, start - copied);
            out += kRedacted;
            copied = end;
            redacted = true;
            // The loop's own step then lands on `end`, so the masked value is not searched for
            // names.
            at = end - 1;
            break;
        }
    }
    if (!redacted) return;
    out.append(text, copied);
    text = std::move(out);
}

}  // namespace

std::string redact_secrets(std::string_view text, std::string_view secret) {
    std::string out(text);
    replace_all(out, secret);
    if (!secret.empty()) {
        std::string quoted = base::json::to_string(base::json::Value(std::string(secret)));
        // The outer quotes are cut off, leaving only the escaped inside: a secret a"b is searched
        // as a\"b.
        replace_all(out, std::string_view(quoted).substr(1, quoted.size() - 2));
    }
    redact_named_values(out);
    return out;
}

}  // namespace vnkp_algolia::redact
