/*
 * Finds the leftmost match of a group of patterns on one line with as little matching as it can. A
 * SearchLine records which bytes occur from each place on, compile notes which bytes a pattern
 * needs, and search compares the two to rule patterns out. The rest are tried place by place under
 * a budget, then searched one by one. Results stay in the patterns between searches, so a search
 * changes the set and two threads must not use one set at once. The string functions at the end
 * rewrite pattern text.
 */
#include "render/code_highlight/regex_set.hpp"

// Keeps the library from defining UChar, which ICU declares as a type of its own.
#define ONIG_ESCAPE_UCHAR_COLLISION
#include <oniguruma.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>

namespace vantle_publish_core::render::code_highlight {

namespace {

// Oniguruma has to be initialized before patterns are compiled. With call_once, a second thread
// that compiles at the same moment waits until the first has finished this.
void initialize_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

const OnigUChar* bytes(std::string_view text) { return reinterpret_cast<const OnigUChar*>(text.data()); }

// Stands for "no kept result" in a pattern, so a line must not use this value as its key.
constexpr std::size_t no_line = std::numeric_limits<std::size_t>::max();

}  // namespace

// Up to 4096 bytes there is a record for each place, above that one for each block of 64: a line
// of 10000 bytes gets 157 records. The extra record at the end lets any_from be asked about the
// end of the text.
void SearchLine::reset(std::string_view text, std::size_t key) {
    text_ = text;
    key_ = key;
    shift_ = text.size() <= exact_line_bytes ? 0 : 6;
    suffix_.resize((text.size() >> shift_) + 1);
    fill(text, 0, text.size() >> shift_, ByteSet());
}

void SearchLine::fill(std::string_view text, std::size_t first, std::size_t last, ByteSet seen) {
    // Goes from the back so that each record adds its own bytes to those after it. For "abc" the
    // records 3 to 0 become {}, {c}, {b,c} and {a,b,c}. Testing before the decrement lets the loop
    // reach block 0 without the unsigned counter wrapping.
    for (std::size_t block = last + 1; block-- > first;) {
        const std::size_t begin = block << shift_;
        const std::size_t end = std::min(text.size(), (block + 1) << shift_);
        for (std::size_t i = begin; i < end; ++i) {
            seen.set(static_cast<unsigned char>(text[i]));
        }
        suffix_[block] = seen;
    }
}

// Rewrites just the records from `start` to `end`. Those before `start` still count bytes past
// `end`, so until widen is called any_from is exact only from `start` on.
void SearchLine::narrow(std::size_t start, std::size_t end, std::size_t key) {
    text_ = text_.substr(0, end);
    key_ = key;
    fill(text_, start >> shift_, end >> shift_, ByteSet());
}

// Needs the same `start` as the narrow it undoes. After narrow(2, 6) on a line of 10 bytes,
// records 6 down to 2 are filled again on top of record 7, which narrow left alone.
void SearchLine::widen(std::string_view whole, std::size_t start, std::size_t key) {
    const std::size_t last = text_.size() >> shift_;
    text_ = whole;
    key_ = key;
    // Records past the narrowed text kept their values.
    fill(whole, start >> shift_, last, last + 1 < suffix_.size() ? suffix_[last + 1] : ByteSet());
}

// Reads the bytes themselves, so it is exact on long lines too, where any_from works in blocks.
// `to` must not go past the end of the text.
bool SearchLine::any_between(const ByteSet& bytes, std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes.test(static_cast<unsigned char>(text_[i]))) {
            return true;
        }
    }
    return false;
}

struct RegexSet::State {
    // The three pointers are owned by State and freed in its destructor. Pattern has no destructor
    // of its own, so the vector can copy patterns as it grows without freeing anything.
    struct Pattern {
        OnigRegex regex = nullptr;
        OnigMatchParam* param = nullptr;
        OnigRegion* region = nullptr;
        bool anchored = false;
        // Set when the pattern can only match where one of these bytes is.
        std::optional<ByteSet> first;
        // Set when the pattern can only match with one of these bytes at or after its start.
        std::optional<ByteSet> required;
        // The last search on line `line`: from `from` up to starts at `to`, a match at `start`
        // (its groups in `region`) or none when `start` is npos.
        std::size_t line = no_line;
        // Compared by address, not by content: other text at the same address under the same key
        // would pass for the same line.
        const char* text = nullptr;
        std::size_t from = 0;
        std::size_t to = 0;
        std::size_t start = std::string_view::npos;
    };
    std::vector<Pattern> patterns;
    std::vector<std::size_t> unsettled;  // scratch of `search`

    // `region` must already hold the groups of the match at `start`, since a later search may hand
    // them out without matching again.
    void keep(Pattern& p, const SearchLine& line, std::size_t from, std::size_t to, std::size_t start) {
        p.line = line.key();
        p.text = line.text().data();
        p.from = from;
        p.to = to;
        p.start = start;
    }
    // After a search from 3 found a match at 10, a search from 5 can reuse it, but one from 11
    // cannot, as a later match may exist. A kept "none" holds for any later start. Another `to`
    // rules reuse out, and so does a pattern whose result depends on where the search starts.
    bool kept_for(const Pattern& p, const SearchLine& line, std::size_t from, std::size_t to) const {
        return !p.anchored && p.line == line.key() && p.text == line.text().data() && p.from <= from && p.to == to &&
               (p.start == std::string_view::npos || p.start >= from);
    }
    // The leftmost start of a match in [from, to) of the line (Oniguruma's range rules), or npos.
    base::Result<std::size_t> search_one(Pattern& p, std::string_view text, std::size_t from, std::size_t to) {
        const OnigUChar* begin = bytes(text);
        return result_of(onig_search_with_param(p.regex, begin, begin + text.size(), begin + from, begin + to, p.region,
                                                ONIG_OPTION_NONE, p.param),
                         [](int at) { return static_cast<std::size_t>(at); });
    }
    // Whether a match starts exactly at `at`.
    base::Result<bool> match_at(Pattern& p, std::string_view text, std::size_t at) {
        const OnigUChar* begin = bytes(text);
        // A match reports its length, which may be 0 for an empty match. Any value other than npos
        // means success here, so the length is dropped.
        auto r = result_of(
            onig_match_with_param(p.regex, begin, begin + text.size(), begin + at, p.region, ONIG_OPTION_NONE, p.param),
            [](int) { return std::size_t{0}; });
        if (!r) {
            return std::unexpected(std::move(r.error()));
        }
        return *r != std::string_view::npos;
    }
    template <class Found>
    static base::Result<std::size_t> result_of(int rc, Found found) {
        if (rc == ONIG_MISMATCH) {
            return std::string_view::npos;
        }
        // Other negative codes are real failures, such as a retry limit that was reached, and are
        // kept apart from "no match".
        if (rc < 0) {
            OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
            onig_error_code_to_str(message, rc);
            return base::err::fail("pattern search failed: " + std::string(reinterpret_cast<const char*>(message)));
        }
        return found(rc);
    }

    ~State() {
        for (Pattern& p : patterns) {
            // The 1 frees the region itself along with its arrays.
            onig_region_free(p.region, 1);
            onig_free_match_param(p.param);
            onig_free(p.regex);
        }
    }
};

RegexSet::RegexSet(std::unique_ptr<State> state) : state_(std::move(state)) {}
RegexSet::~RegexSet() = default;

// Indexes in the set count compiled patterns, not sources. If the second of three sources fails,
// `kept` becomes {0, 2} and a match of pattern 1 belongs to source 2.
std::unique_ptr<RegexSet> RegexSet::compile(const std::vector<std::string>& sources, std::vector<std::size_t>* kept,
                                            const RegexLimits& limits) {
    initialize_oniguruma();
    auto state = std::make_unique<State>();
    if (kept) {
        kept->clear();
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        OnigRegex regex = nullptr;
        OnigErrorInfo info;
        const std::string_view source = sources[i];
        // The option makes plain groups capture even in a pattern that has named groups, so group
        // numbers can be relied on.
        const int rc = onig_new(&regex, bytes(source), bytes(source) + source.size(), ONIG_OPTION_CAPTURE_GROUP,
                                ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
        if (rc != ONIG_NORMAL) {
            continue;
        }
        State::Pattern& p = state->patterns.emplace_back();
        p.regex = regex;
        p.param = onig_new_match_param();
        onig_initialize_match_param(p.param);
        onig_set_retry_limit_in_match_of_match_param(p.param, limits.retry_limit_in_match);
        onig_set_retry_limit_in_search_of_match_param(p.param, limits.retry_limit_in_search);
        p.region = onig_region_new();
        const FirstBytes first = first_bytes(source);
        p.anchored = first.start_dependent;
        // A set of all bytes rules nothing out, so it is not stored and its test is skipped.
        if (first.known && !first.bytes.all()) {
            p.first = first.bytes;
        }
        p.required = first.required;
        if (kept) {
            kept->push_back(i);
        }
    }
    return std::unique_ptr<RegexSet>(new RegexSet(std::move(state)));
}

std::size_t RegexSet::size() const { return state_->patterns.size(); }

// Clearing the line key is enough to make kept_for refuse the result; the regions stay allocated
// for the next search.
void RegexSet::forget() {
    for (State::Pattern& p : state_->patterns) {
        p.line = no_line;
    }
}

base::Result<bool> RegexSet::search(const SearchLine& line, std::size_t from, std::size_t to, RegexMatch& out) {
    const std::string_view text = line.text();
    // A start equal to the text size is allowed, since an empty match can lie at the end.
    if (from > text.size()) {
        return false;
    }
    to = std::min(to, text.size());
    State& st = *state_;
    State::Pattern* best = nullptr;
    std::size_t best_index = 0;
    // Patterns settle out of order (kept and start-dependent ones first): the leftmost match
    // wins, and of matches at one place the first pattern's.
    const auto offer = [&](State::Pattern& p, std::size_t i) {
        if (p.start != std::string_view::npos &&
            (!best || p.start < best->start || (p.start == best->start && i < best_index))) {
            best = &p;
            best_index = i;
        }
    };
    // Kept results and patterns whose bytes do not occur settle at once; the rest are tried
    // position by position, as long as that stays cheaper than searching each of them.
    st.unsettled.clear();
    for (std::size_t i = 0; i < st.patterns.size(); ++i) {
        State::Pattern& p = st.patterns[i];
        if (st.kept_for(p, line, from, to)) {
            offer(p, i);
        } else if ((p.first && from < text.size() && !line.any_from(*p.first, from)) ||
                   (p.required && !line.any_from(*p.required, from))) {
            // Recorded as "no match", so a later search further along the line need not look at
            // the bytes again.
            st.keep(p, line, from, to, std::string_view::npos);
        } else if (to <= from) {
            // With no range left, the question is just whether a match starts at `from`.
            auto matched = st.match_at(p, text, from);
            if (!matched) {
                return std::unexpected(std::move(matched.error()));
            }
            st.keep(p, line, from, to, *matched ? from : std::string_view::npos);
            offer(p, i);
        } else if (p.anchored) {
            // Searched in one call from `from`: trying it place by place would move the search
            // start that its result depends on.
            auto at = st.search_one(p, text, from, to);
            if (!at) {
                return std::unexpected(std::move(at.error()));
            }
            st.keep(p, line, from, to, *at);
            offer(p, i);
        } else {
            st.unsettled.push_back(i);
        }
    }
    // Allows about four trials per open pattern: ten of them share 48. Matches close to `from` are
    // found within that, and a far one does not cost a trial of every pattern at every place.
    std::size_t budget = 4 * st.unsettled.size() + 8;
    std::size_t pos = from;
    while (!st.unsettled.empty() && budget > 0) {
        // A match before `pos` beats whatever the open patterns could still find.
        if (pos > to || (best && best->start < pos)) {
            st.unsettled.clear();
            break;
        }
        const bool at_end = pos == text.size();
        bool tried_all = true;
        for (std::size_t i : st.unsettled) {
            // At the place of the best match so far only patterns with a lower index can still
            // win, and the list is in ascending order.
            if (best && pos == best->start && i > best_index) {
                break;
            }
            State::Pattern& p = st.patterns[i];
            if (p.first && (at_end || !p.first->test(static_cast<unsigned char>(text[pos])))) {
                continue;
            }
            // Leaves `pos` where it is, because some patterns have not been tried there yet.
            if (budget == 0) {
                tried_all = false;
                break;
            }
            --budget;
            p.line = no_line;  // its region is about to change
            auto matched = st.match_at(p, text, pos);
            if (!matched) {
                return std::unexpected(std::move(matched.error()));
            }
            // Trials go up in place and then in index, so the first hit is the best among the open
            // patterns.
            if (*matched) {
                st.keep(p, line, from, to, pos);
                offer(p, i);
                break;
            }
        }
        if (!tried_all) {
            break;
        }
        if (best && best->start <= pos) {
            st.unsettled.clear();
            break;
        }
        ++pos;
    }
    // Out of trials: nothing of the rest starts in [from, pos), so a search from `pos` settles each.
    for (std::size_t i : st.unsettled) {
        // The match is at the earliest place left, so patterns with a higher index can no longer
        // win.
        if (best && best->start == pos && best_index < i) {
            break;
        }
        State::Pattern& p = st.patterns[i];
        auto at = st.search_one(p, text, pos, to);
        if (!at) {
            return std::unexpected(std::move(at.error()));
        }
        st.keep(p, line, from, to, *at);
        offer(p, i);
    }
    if (!best) {
        return false;
    }
    // Copied out because the next search may overwrite the region.
    const OnigRegion* region = best->region;
    out.pattern = best_index;
    out.groups.resize(static_cast<std::size_t>(region->num_regs));
    for (int g = 0; g < region->num_regs; ++g) {
        out.groups[static_cast<std::size_t>(g)] = {region->beg[g], region->end[g]};
    }
    return true;
}

// Turns "a.b c" into "a\.b\x{20}c". Bytes from 0x80 up pass through unchanged, which keeps UTF-8
// sequences whole.
std::string regex_literal(std::string_view text) {
    // Only the operators are escaped: some escaped letters and signs are anchors (\' \< \>).
    constexpr std::string_view operators = ".^$|?*+()[]{}\\-#/";
    std::string out;
    for (unsigned char c : text) {
        if (operators.find(static_cast<char>(c)) != std::string_view::npos) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c <= 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x{%02x}", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string without_anchor(std::string_view regex) {
    // A character rather than an empty class keeps the pattern's shape inside classes too.
    constexpr std::string_view never = "\xEF\xBF\xBF";
    std::string out;
    for (std::size_t i = 0; i < regex.size(); ++i) {
        // An escape is taken as a pair, so in "\\G" the second backslash belongs to the first and
        // the G stays an ordinary letter.
        if (regex[i] == '\\' && i + 1 < regex.size()) {
            if (regex[i + 1] == 'G') {
                out += never;
            } else {
                out += regex.substr(i, 2);
            }
            ++i;
            continue;
        }
        out += regex[i];
    }
    return out;
}

// With "a+" as group 1, "<\1>" becomes "<a\+>". Group 0 is the whole match and is not referred to.
// One digit is read, so "\10" is group 1 followed by "0".
std::string substitute_back_references(std::string_view regex, const std::vector<std::string>& groups) {
    std::string out;
    for (std::size_t i = 0; i < regex.size(); ++i) {
        if (regex[i] == '\\' && i + 1 < regex.size()) {
            const char next = regex[i + 1];
            if (next >= '1' && next <= '9') {
                const auto group = static_cast<std::size_t>(next - '0');
                // A reference to a group past the end of the list is removed and leaves nothing
                // behind.
                if (group < groups.size()) {
                    out += regex_literal(groups[group]);
                }
                ++i;
                continue;
            }
            out += regex[i];
            out += next;
            ++i;
            continue;
        }
        out += regex[i];
    }
    return out;
}

}  // namespace vantle_publish_core::render::code_highlight
