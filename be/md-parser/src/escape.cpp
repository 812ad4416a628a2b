/*
 * Escapes text for HTML output, appending to the caller's string. Three entry points share one
 * loop and differ only in which quotes it replaces; URLs have their own byte-by-byte routine,
 * which mixes percent-encoding with HTML entities.
 */
#include "md_parser/escape.hpp"

namespace md_parser {
namespace {

enum class Quotes { None, Double, Both };

void escape(std::string& out, std::string_view text, Quotes quotes) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view rep;
        switch (text[i]) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"':
                if (quotes != Quotes::None) rep = "&quot;";
                break;
            case '\'':
                if (quotes == Quotes::Both) rep = "&#39;";
                break;
            default: break;
        }
        // Unreplaced bytes are left to gather into a run, copied in one go before the next
        // replacement. For "a<b" that appends "a", "&lt;" and, after the loop, "b".
        if (rep.empty()) continue;
        out.append(text.substr(from, i - from));
        out.append(rep);
        from = i + 1;
    }
    out.append(text.substr(from));
}

}  // namespace

void escape_html(std::string& out, std::string_view text) { escape(out, text, Quotes::Double); }

void escape_html_and_apostrophe(std::string& out, std::string_view text) { escape(out, text, Quotes::Both); }

void escape_html_body_text(std::string& out, std::string_view text) { escape(out, text, Quotes::None); }

void escape_href(std::string& out, std::string_view url) {
    // "%" passes through, so sequences already percent-encoded are not encoded twice.
    static constexpr std::string_view kSafe = "-_.+!*(),%#@?=;:/$~";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : url) {
        // As a signed char, a byte above 127 would give a negative index into kHex. Each byte of a
        // UTF-8 sequence is encoded separately: C3 A9 becomes "%C3%A9".
        auto c = static_cast<unsigned char>(ch);
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum || kSafe.find(ch) != std::string_view::npos) {
            out += ch;
        } else if (ch == '&') {
            out += "&amp;";
        } else if (ch == '\'') {
            out += "&#x27;";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

}  // namespace md_parser
