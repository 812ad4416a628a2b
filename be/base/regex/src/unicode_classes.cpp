/*
 * Rewrites a pattern in one pass from left to right, copying most of it and replacing Perl classes
 * by Unicode properties and ranges. The scan tracks whether it is inside brackets, because there a
 * class has to be bare members, while outside it mostly needs brackets of its own. Negated members
 * for use inside brackets are computed from ICU sets on first use. Unclosed brackets and quotes
 * are copied on for the regex compiler to judge.
 */
#include "unicode_classes.hpp"

#include <unicode/uniset.h>

#include <cstdio>

namespace base::regex {

namespace {

// The members of a class, as written inside brackets.
constexpr std::string_view word_members = "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}";
// Spelled as code points because RE2 has no White_Space property; \t-\r covers U+0009 to U+000D.
// It must match the ICU set in `non_space_members`, or \s and \S would stop being complements.
constexpr std::string_view space_members =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";

// The complement of an ICU set as bracket members (\x{a}-\x{b}...), surrogates left out.
std::string complement_members(const char16_t* set_pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(set_pattern), status);
    if (U_FAILURE(status)) return {};
    set.complement();
    // PCRE2 in UTF mode refuses a surrogate written as \x{...}, so no range may start or end on
    // one.
    set.remove(0xD800, 0xDFFF);
    std::string out;
    // The longest entry, \x{10FFFF}-\x{10FFFF}, takes 21 characters and the terminator.
    char buffer[32];
    for (int32_t i = 0; i < set.getRangeCount(); ++i) {
        auto start = static_cast<unsigned>(set.getRangeStart(i));
        auto end = static_cast<unsigned>(set.getRangeEnd(i));
        if (start == end)
            std::snprintf(buffer, sizeof buffer, "\\x{%X}", start);
        else
            std::snprintf(buffer, sizeof buffer, "\\x{%X}-\\x{%X}", start, end);
        out += buffer;
    }
    return out;
}

// Negated classes inside brackets cannot be written as a negated property list, so they are
// spelled out as ranges, computed once.
const std::string& non_word_members() {
    // Must name the same characters as `word_members`, so that \W inside brackets equals [^...]
    // outside. The local static is initialised once even when threads compile patterns at the same
    // time.
    static const std::string members = complement_members(u"[\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\u200C\\u200D]");
    return members;
}

const std::string& non_space_members() {
    static const std::string members = complement_members(u"[\\p{White_Space}]");
    return members;
}

// `letter` must have passed `is_perl_class`: the default branch takes whatever is not d, D, w or
// s, and treats it as \S unless it is W.
void append_class(std::string& out, char letter, bool in_brackets) {
    switch (letter) {
        // A single property stands by itself both inside and outside brackets.
        case 'd': out += "\\p{Nd}"; return;
        case 'D': out += "\\P{Nd}"; return;
        case 'w':
        case 's': {
            std::string_view members = letter == 'w' ? word_members : space_members;
            if (in_brackets)
                out += members;
            else
                out.append("[").append(members).append("]");
            return;
        }
        default: {
            if (in_brackets) {
                out += letter == 'W' ? non_word_members() : non_space_members();
            } else {
                out.append("[^").append(letter == 'W' ? word_members : space_members).append("]");
            }
            return;
        }
    }
}

bool is_perl_class(char c) { return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S'; }

// \b: a word character on one side only; \B: on both sides or on neither.
void append_boundary(std::string& out, char letter) {
    // Each lookbehind covers one character, within PCRE2's need for bounded lengths. The outer
    // (?:...) keeps the "|" from splitting the surrounding pattern and adds no group number. For
    // \b before the t of "été", both neighbours are word characters, so neither branch holds.
    const std::string word = "[" + std::string(word_members) + "]";
    if (letter == 'b')
        out += "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
    else
        out += "(?:(?<=" + word + ")(?=" + word + ")|(?<!" + word + ")(?!" + word + "))";
}

}  // namespace

UnicodePattern unicode_perl_classes(std::string_view pattern, bool spell_boundaries) {
    UnicodePattern result;
    std::string& out = result.text;
    out.reserve(pattern.size());
    bool in_brackets = false;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        // A lone backslash at the end fails this test and is copied at the bottom of the loop.
        if (c == '\\' && i + 1 < pattern.size()) {
            char next = pattern[i + 1];
            if (next == 'Q') {
                // Quoted text runs to \E or the end.
                std::size_t end = pattern.find("\\E", i + 2);
                end = end == std::string_view::npos ? pattern.size() : end + 2;
                out.append(pattern.substr(i, end - i));
                i = end;
            } else if (is_perl_class(next)) {
                append_class(out, next, in_brackets);
                i += 2;
            } else if (!in_brackets && (next == 'b' || next == 'B')) {
                // Set whether or not boundaries are spelled, so a first pass can tell the caller
                // which engine is needed. Inside brackets \b is no boundary and is copied by the
                // last branch.
                result.word_boundary = true;
                if (spell_boundaries)
                    append_boundary(out, next);
                else
                    out.append(pattern.substr(i, 2));
                i += 2;
            } else {
                // Taking both characters together keeps an escaped "[" or "]" from changing the
                // bracket state, and in "\\d" the "d" stays a plain letter.
                out.append(pattern.substr(i, 2));
                i += 2;
            }
            continue;
        }
        if (!in_brackets && c == '[') {
            in_brackets = true;
            out += c;
            ++i;
            if (i < pattern.size() && pattern[i] == '^') out += pattern[i++];
            // A ] right after the opening is a member.
            if (i < pattern.size() && pattern[i] == ']') out += pattern[i++];
            continue;
        }
        // A class such as [:alpha:] is copied whole, as its "]" does not end the outer brackets:
        // in "[[:alpha:]\d]" the \d still has to be bare members.
        if (in_brackets && c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            std::size_t end = pattern.find(":]", i + 2);
            end = end == std::string_view::npos ? pattern.size() : end + 2;
            out.append(pattern.substr(i, end - i));
            i = end;
            continue;
        }
        if (in_brackets && c == ']') in_brackets = false;
        out += c;
        ++i;
    }
    return result;
}

}  // namespace base::regex
