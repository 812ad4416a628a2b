/*
 * Fills a described record from a URL query. Each pair is split, decoded and matched to a field by
 * its key, and a bitset of the fields seen catches duplicates and, at the end, missing required
 * ones. The result is the error text, or nullopt on success.
 */
#include <bitset>

#include "base/json/form.hpp"
#include "base/text/utf8.hpp"

namespace base::json::form {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: "+" is a space, "%XX" one byte (kept as written
// when XX is no hexadecimal pair); the bytes are read as UTF-8, lossily.
std::string decode_form_text(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A.
            bytes.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // Decoded as a whole, since one UTF-8 character may span several escapes.
    return text::from_utf8_lossy(bytes);
}

}  // namespace

std::optional<std::string> read_query_fields(std::string_view query, void* record, const RecordDesc& desc) {
    const auto& fields = desc.fields();
    std::bitset<RecordDesc::max_fields> seen;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        // Splitting comes before decoding, so an escaped %26 or %3D stays part of the text. Only
        // the first "=" separates: "a=b=c" gives the value "b=c".
        std::string name = decode_form_text(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : decode_form_text(pair.substr(eq + 1));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // A name that fits no field with a text setter is ignored.
            if (fields[i].key != name || !fields[i].assign_text) continue;
            // Fields assigned before an error keep their new values in the record.
            if (seen[i]) return "duplicate field `" + std::string(fields[i].key) + "`";
            seen[i] = true;
            fields[i].assign_text(record, std::move(value));
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i] && fields[i].rule == Rule::Required) return "missing field `" + std::string(fields[i].key) + "`";
    }
    return std::nullopt;
}

}  // namespace base::json::form
