#include "nesting_limit.hpp"

#include <gumbo.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ascii_blank.hpp"
#include "base/text/case.hpp"

namespace base::html {
namespace {

using base::text::ascii_lower;
using base::text::eq_ignore_ascii_case;
using detail::is_ascii_blank;
using detail::is_ascii_letter;
constexpr std::size_t npos = std::string_view::npos;

GumboTag tag_of(std::string_view name) {
    char lower[16];
    if (name.size() > sizeof lower) return GUMBO_TAG_UNKNOWN;
    for (std::size_t i = 0; i < name.size(); ++i) lower[i] = ascii_lower(name[i]);
    return gumbo_tagn_enum(lower, static_cast<unsigned>(name.size()));
}

// What the tokenizer reads from a tag: its name, whether it ends in "/>", and where it ends.
struct Tag {
    bool end = false;
    bool self_closing = false;
    std::string_view name;
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    std::size_t after = npos;  // just past its ">"; npos when the text ends inside it
};

// The tag at `at`: "<" or "</", then a letter.
Tag read_tag(std::string_view s, std::size_t at) {
    Tag t;
    std::size_t i = at + 1;
    if (s[i] == '/') {
        t.end = true;
        ++i;
    }
    const std::size_t name_start = i;
    while (i < s.size() && !is_ascii_blank(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    t.name = s.substr(name_start, i - name_start);
    t.tag = tag_of(t.name);
    for (;;) {
        for (; i < s.size() && (is_ascii_blank(s[i]) || s[i] == '/'); ++i) {
            if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '>') t.self_closing = true;
        }
        if (i >= s.size()) return t;
        if (s[i] == '>') {
            t.after = i + 1;
            return t;
        }
        // An attribute: its name (whose first byte may be "="), then perhaps "=" and a value.
        for (++i; i < s.size() && !is_ascii_blank(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '='; ++i) {
        }
        while (i < s.size() && is_ascii_blank(s[i])) ++i;
        if (i >= s.size() || s[i] != '=') continue;
        ++i;
        while (i < s.size() && is_ascii_blank(s[i])) ++i;
        if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
            const std::size_t close = s.find(s[i], i + 1);
            if (close == npos) return t;
            i = close + 1;
        } else {
            while (i < s.size() && !is_ascii_blank(s[i]) && s[i] != '>') ++i;
        }
    }
}

// Where the text of a raw-text or escapable raw-text element that begins at `from` ends: at
// "</" and its name, then a blank, "/" or ">"; the text's end when there is none.
std::size_t raw_text_end(std::string_view s, std::size_t from, std::string_view name) {
    for (std::size_t i = s.find("</", from); i != npos; i = s.find("</", i + 2)) {
        const std::size_t after = i + 2 + name.size();
        if (after < s.size() && eq_ignore_ascii_case(s.substr(i + 2, name.size()), name) &&
            (is_ascii_blank(s[after]) || s[after] == '/' || s[after] == '>'))
            return i;
    }
    return s.size();
}

// Just past the first `ender` at or after `from`, or the text's end.
std::size_t past(std::string_view s, std::size_t from, std::string_view ender) {
    const std::size_t e = s.find(ender, from);
    return e == npos ? s.size() : e + ender.size();
}

// Just past the comment that begins at `at` with "<!--": "<!-->" and "<!--->" are whole ones,
// others end at "-->" or "--!>", or with the text.
std::size_t comment_end(std::string_view s, std::size_t at) {
    const std::string_view rest = s.substr(at);
    if (rest.starts_with("<!-->")) return at + 5;
    if (rest.starts_with("<!--->")) return at + 6;
    for (std::size_t i = s.find("--", at + 4); i != npos; i = s.find("--", i + 1)) {
        if (i + 2 < s.size() && s[i + 2] == '>') return i + 3;
        if (i + 3 < s.size() && s[i + 2] == '!' && s[i + 3] == '>') return i + 4;
    }
    return s.size();
}

bool is_void(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME: case GUMBO_TAG_HR:
        case GUMBO_TAG_IMAGE: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
        case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR: return true;
        default: return false;
    }
}

bool is_heading(GumboTag t) { return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6; }

// The elements a search for an open element stops at: where the tree builder's scopes end (a
// superset of each scope's list makes the count deeper, never shallower).
bool bounds_scope(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_APPLET: case GUMBO_TAG_CAPTION: case GUMBO_TAG_HTML: case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_MARQUEE: case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_MI: case GUMBO_TAG_MO: case GUMBO_TAG_MN: case GUMBO_TAG_MS:
        case GUMBO_TAG_MTEXT: case GUMBO_TAG_ANNOTATION_XML: case GUMBO_TAG_FOREIGNOBJECT: case GUMBO_TAG_DESC:
        case GUMBO_TAG_TITLE: return true;
        default: return false;
    }
}

// The elements of the "special" category, and a few of older markup besides.
bool is_special(GumboTag t) {
    if (bounds_scope(t) || is_heading(t) || is_void(t)) return true;
    switch (t) {
        case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_BODY: case GUMBO_TAG_BUTTON: case GUMBO_TAG_CENTER: case GUMBO_TAG_COLGROUP:
        case GUMBO_TAG_DD: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV: case GUMBO_TAG_DL:
        case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_HEAD:
        case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_IFRAME: case GUMBO_TAG_ISINDEX:
        case GUMBO_TAG_LI: case GUMBO_TAG_LISTING: case GUMBO_TAG_MAIN: case GUMBO_TAG_MENU:
        case GUMBO_TAG_MENUITEM: case GUMBO_TAG_NAV: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_PRE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_SECTION: case GUMBO_TAG_SELECT:
        case GUMBO_TAG_STYLE: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_TBODY: case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_TFOOT: case GUMBO_TAG_THEAD: case GUMBO_TAG_TR: case GUMBO_TAG_UL:
        case GUMBO_TAG_XMP: return true;
        default: return false;
    }
}

// The start tags before which the tree builder closes an open "p" (its button scope allowing).
bool closes_p(GumboTag t) {
    if (is_heading(t)) return true;
    switch (t) {
        case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_CENTER: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV: case GUMBO_TAG_DL:
        case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_MENU: case GUMBO_TAG_MAIN:
        case GUMBO_TAG_NAV: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_UL: case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_FORM: case GUMBO_TAG_LI:
        case GUMBO_TAG_DD: case GUMBO_TAG_DT: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_HR: case GUMBO_TAG_XMP:
            return true;
        default: return false;
    }
}

// The SVG and MathML elements whose children are HTML again.
bool is_integration_point(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_FOREIGNOBJECT: case GUMBO_TAG_DESC: case GUMBO_TAG_TITLE: case GUMBO_TAG_MI: case GUMBO_TAG_MO:
        case GUMBO_TAG_MN: case GUMBO_TAG_MS: case GUMBO_TAG_MTEXT: case GUMBO_TAG_ANNOTATION_XML: return true;
        default: return false;
    }
}

// The start tags that end SVG or MathML content and are read as HTML ("font" is left out: it does
// so only with some attributes, and leaving it in would count fewer open elements than there are).
bool leaves_foreign_content(GumboTag t) {
    if (is_heading(t)) return true;
    switch (t) {
        case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BODY: case GUMBO_TAG_BR:
        case GUMBO_TAG_CENTER: case GUMBO_TAG_CODE: case GUMBO_TAG_DD: case GUMBO_TAG_DIV: case GUMBO_TAG_DL:
        case GUMBO_TAG_DT: case GUMBO_TAG_EM: case GUMBO_TAG_EMBED: case GUMBO_TAG_HEAD: case GUMBO_TAG_HR:
        case GUMBO_TAG_I: case GUMBO_TAG_IMG: case GUMBO_TAG_LI: case GUMBO_TAG_LISTING: case GUMBO_TAG_MENU:
        case GUMBO_TAG_META: case GUMBO_TAG_NOBR: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE:
        case GUMBO_TAG_RUBY: case GUMBO_TAG_S: case GUMBO_TAG_SMALL: case GUMBO_TAG_SPAN: case GUMBO_TAG_STRONG:
        case GUMBO_TAG_STRIKE: case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_TABLE: case GUMBO_TAG_TT:
        case GUMBO_TAG_U: case GUMBO_TAG_UL: case GUMBO_TAG_VAR: return true;
        default: return false;
    }
}

bool is_table_section(GumboTag t) { return t == GUMBO_TAG_TBODY || t == GUMBO_TAG_THEAD || t == GUMBO_TAG_TFOOT; }
bool bounds_table(GumboTag t) { return t == GUMBO_TAG_TABLE || t == GUMBO_TAG_HTML || t == GUMBO_TAG_TEMPLATE; }

// The open elements as the markup read so far has them.
class OpenElements {
public:
    std::size_t depth() const { return open_.size(); }
    // Whether the next tag is read as SVG or MathML.
    bool in_foreign_content() const {
        return !open_.empty() && open_.back().foreign && !is_integration_point(open_.back().tag);
    }

    void push(GumboTag tag, std::string_view name) {
        const bool foreign = tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH || in_foreign_content();
        open_.push_back(Open{tag, name, foreign});
        ++counts_[tag];
    }

    // The elements the tree builder opens around start tag `t`'s own, which must not be
    // counted before it is kept: a row's section and a cell's row put straight in a table.
    std::vector<GumboTag> wrappers_of(const Tag& t) const {
        if (in_foreign_content() || open_.empty()) return {};
        const GumboTag top = open_.back().tag;
        if (t.tag == GUMBO_TAG_TR && top == GUMBO_TAG_TABLE) return {GUMBO_TAG_TBODY};
        if (t.tag == GUMBO_TAG_TD || t.tag == GUMBO_TAG_TH) {
            if (top == GUMBO_TAG_TABLE) return {GUMBO_TAG_TBODY, GUMBO_TAG_TR};
            if (is_table_section(top)) return {GUMBO_TAG_TR};
        }
        return {};
    }

    // Closes the SVG and MathML elements up to one whose children are HTML.
    void leave_foreign_content() {
        while (in_foreign_content()) pop();
    }

    // What the tree builder closes before it opens the element of start tag `t`.
    void close_before_start(const Tag& t) {
        if (in_foreign_content()) return;
        const GumboTag tag = t.tag;
        auto is = [](GumboTag want) { return [want](const Open& e) { return e.tag == want; }; };
        if (closes_p(tag) && counts_[GUMBO_TAG_P] > 0)
            close_innermost(is(GUMBO_TAG_P), [](const Open& e) { return bounds_scope(e.tag) || e.tag == GUMBO_TAG_BUTTON; });
        auto special_but_address_div_p = [](const Open& e) {
            return is_special(e.tag) && e.tag != GUMBO_TAG_ADDRESS && e.tag != GUMBO_TAG_DIV && e.tag != GUMBO_TAG_P;
        };
        switch (tag) {
            case GUMBO_TAG_LI: close_innermost(is(GUMBO_TAG_LI), special_but_address_div_p); break;
            case GUMBO_TAG_DD:
            case GUMBO_TAG_DT:
                close_innermost([](const Open& e) { return e.tag == GUMBO_TAG_DD || e.tag == GUMBO_TAG_DT; },
                                special_but_address_div_p);
                break;
            case GUMBO_TAG_OPTION:
                if (top_is(GUMBO_TAG_OPTION)) pop();
                break;
            case GUMBO_TAG_OPTGROUP:
                if (top_is(GUMBO_TAG_OPTION)) pop();
                if (top_is(GUMBO_TAG_OPTGROUP)) pop();
                break;
            case GUMBO_TAG_TR:
                close_innermost(is(GUMBO_TAG_TR), [](const Open& e) { return bounds_table(e.tag) || is_table_section(e.tag); });
                break;
            case GUMBO_TAG_TD:
            case GUMBO_TAG_TH:
                close_innermost([](const Open& e) { return e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH; },
                                [](const Open& e) { return bounds_table(e.tag) || e.tag == GUMBO_TAG_TR; });
                break;
            case GUMBO_TAG_TBODY:
            case GUMBO_TAG_THEAD:
            case GUMBO_TAG_TFOOT:
                close_innermost([](const Open& e) { return is_table_section(e.tag); },
                                [](const Open& e) { return bounds_table(e.tag); });
                break;
            default:
                if (is_heading(tag) && !open_.empty() && is_heading(open_.back().tag)) pop();
                break;
        }
    }

    // What end tag `t` closes.
    void close_for_end(const Tag& t) {
        const GumboTag tag = t.tag;
        auto named = [&t](const Open& e) {
            return e.tag == t.tag && (t.tag != GUMBO_TAG_UNKNOWN || eq_ignore_ascii_case(e.name, t.name));
        };
        if (is_heading(tag)) {
            close_innermost([](const Open& e) { return is_heading(e.tag); }, [](const Open& e) { return bounds_scope(e.tag); });
            return;
        }
        if (counts_[tag] == 0) return;
        if (in_foreign_content()) {
            // Foreign elements close by name; the first element of HTML ends the search.
            close_innermost(named, [](const Open& e) { return !e.foreign; });
            return;
        }
        if (!is_special(tag)) {
            close_innermost(named, [](const Open& e) { return is_special(e.tag); });
        } else if (tag == GUMBO_TAG_LI) {
            close_innermost(named, [](const Open& e) {
                return bounds_scope(e.tag) || e.tag == GUMBO_TAG_OL || e.tag == GUMBO_TAG_UL;
            });
        } else if (tag == GUMBO_TAG_P) {
            close_innermost(named, [](const Open& e) { return bounds_scope(e.tag) || e.tag == GUMBO_TAG_BUTTON; });
        } else if (tag == GUMBO_TAG_TR || tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH || is_table_section(tag) ||
                   tag == GUMBO_TAG_TABLE) {
            close_innermost(named, [&](const Open& e) { return e.tag != tag && bounds_table(e.tag); });
        } else {
            close_innermost(named, [](const Open& e) { return bounds_scope(e.tag); });
        }
    }

private:
    struct Open {
        GumboTag tag;
        std::string_view name;  // as written, for elements of unknown names
        bool foreign;           // in SVG or MathML
    };

    bool top_is(GumboTag t) const { return !open_.empty() && open_.back().tag == t; }

    void pop() {
        --counts_[open_.back().tag];
        open_.pop_back();
    }

    // Closes the innermost open element that `match` takes and every one inside it, unless an
    // element that `stop` takes comes first.
    template <class Match, class Stop>
    void close_innermost(Match&& match, Stop&& stop) {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (match(open_[i])) {
                while (open_.size() > i) pop();
                return;
            }
            if (stop(open_[i])) return;
        }
    }

    std::vector<Open> open_;
    std::array<std::uint32_t, GUMBO_TAG_LAST + 1> counts_{};
};

bool opens_raw_text(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_TITLE:
        case GUMBO_TAG_PLAINTEXT: return true;
        default: return false;
    }
}

bool fewer_tag_openings_than(std::string_view html, std::size_t count) {
    const char* at = html.data();
    const char* const end = at + html.size();
    for (std::size_t seen = 0; seen < count; ++seen) {
        at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
        if (at == nullptr) return true;
        ++at;
    }
    return false;
}

}  // namespace

std::optional<std::string> without_too_deep_start_tags(std::string_view html) {
    // No element can be nested deeper than there are tags.
    if (html.empty() || fewer_tag_openings_than(html, kMaxNesting)) return std::nullopt;
    OpenElements open;
    std::optional<std::string> kept;
    std::size_t copied = 0;  // of `html`, into `kept`
    std::size_t i = 0;
    while ((i = html.find('<', i)) != npos && i + 1 < html.size()) {
        const char next = html[i + 1];
        if (is_ascii_letter(next) || (next == '/' && i + 2 < html.size() && is_ascii_letter(html[i + 2]))) {
            const Tag tag = read_tag(html, i);
            if (tag.after == npos) break;  // a tag the text ends in makes nothing
            if (tag.end) {
                open.close_for_end(tag);
                i = tag.after;
                continue;
            }
            if (open.in_foreign_content() && leaves_foreign_content(tag.tag)) open.leave_foreign_content();
            const bool foreign = open.in_foreign_content();
            if (!foreign && opens_raw_text(tag.tag)) {
                // Its text is no markup; the element holds nothing else, so it is always kept.
                if (tag.tag == GUMBO_TAG_PLAINTEXT) break;
                i = raw_text_end(html, tag.after, tag.name);
                continue;
            }
            if (tag.tag == GUMBO_TAG_HTML || tag.tag == GUMBO_TAG_HEAD || tag.tag == GUMBO_TAG_BODY ||
                (foreign ? tag.self_closing : is_void(tag.tag))) {
                i = tag.after;
                continue;
            }
            open.close_before_start(tag);
            const std::vector<GumboTag> wrappers = open.wrappers_of(tag);
            if (open.depth() + wrappers.size() < kMaxNesting) {
                for (const GumboTag wrapper : wrappers) open.push(wrapper, {});
                open.push(tag.tag, tag.name);
            } else {
                if (!kept) kept.emplace().reserve(html.size());
                kept->append(html, copied, i - copied);
                copied = tag.after;
            }
            i = tag.after;
        } else if (next == '!') {
            if (html.substr(i).starts_with("<!--")) {
                i = comment_end(html, i);
            } else if (open.in_foreign_content() && html.substr(i).starts_with("<![CDATA[")) {
                i = past(html, i + 9, "]]>");
            } else {
                i = past(html, i + 2, ">");
            }
        } else if (next == '?' || next == '/') {
            i = past(html, i + 2, ">");
        } else {
            ++i;
        }
    }
    if (kept) kept->append(html, copied, npos);
    return kept;
}

}  // namespace base::html
