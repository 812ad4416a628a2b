/*
 * Compiles many patterns into one Oniguruma regset and searches a line with all of them in a
 * single call. The regset, its match parameters and the pattern number in a result share one
 * numbering, which counts only the patterns that compiled. A search writes its groups into regions
 * owned by the regset, so a set must serve one thread at a time even though `search` is const. The
 * two text helpers work before compilation: they turn captured text into literal pattern text and
 * put it in place of back references.
 */
#include "render/code_highlight/regex_set.hpp"

#include <oniguruma.h>

#include <cstdio>
#include <mutex>

namespace vantle_publish_core::render::code_highlight {

namespace {

// Called at the start of each compile; the flag makes the first caller do the work while
// concurrent ones wait for it.
void initialize_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

const OnigUChar* bytes(std::string_view text) { return reinterpret_cast<const OnigUChar*>(text.data()); }

}  // namespace

// Owns the regset and one match parameter per pattern. Freeing the regset also frees the patterns
// and regions in it, so these are not freed separately.
struct RegexSet::State {
    OnigRegSet* set = nullptr;
    std::vector<OnigMatchParam*> params;
    ~State() {
        for (OnigMatchParam* p : params) {
            onig_free_match_param(p);
        }
        if (set) {
            onig_regset_free(set);
        }
    }
};

RegexSet::RegexSet(std::unique_ptr<State> state) : state_(std::move(state)) {}
RegexSet::~RegexSet() = default;

// With the sources "a", "(" and "b" the second fails, `kept` becomes {0, 2}, and a match reported
// for pattern 1 belongs to source kept[1] = 2.
std::unique_ptr<RegexSet> RegexSet::compile(const std::vector<std::string>& sources, std::vector<std::size_t>* kept,
                                            const RegexLimits& limits) {
    initialize_oniguruma();
    auto state = std::make_unique<State>();
    std::vector<OnigRegex> regexes;
    if (kept) {
        kept->clear();
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        OnigRegex regex = nullptr;
        OnigErrorInfo info;
        const std::string_view source = sources[i];
        // Without ONIG_OPTION_CAPTURE_GROUP, plain groups would stop capturing in a pattern that
        // also has named groups, and group numbers would shift.
        const int rc = onig_new(&regex, bytes(source), bytes(source) + source.size(), ONIG_OPTION_CAPTURE_GROUP,
                                ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
        if (rc != ONIG_NORMAL) {
            continue;
        }
        regexes.push_back(regex);
        if (kept) {
            kept->push_back(i);
        }
    }
    // On success the regset takes over the patterns; on failure they still belong to this function
    // and are freed here.
    if (onig_regset_new(&state->set, static_cast<int>(regexes.size()), regexes.data()) != ONIG_NORMAL) {
        for (OnigRegex r : regexes) {
            onig_free(r);
        }
        state->set = nullptr;
        regexes.clear();
        if (kept) {
            kept->clear();
        }
        // Falls back to an empty set. No parameters are added for it, so `search` returns false
        // before using it.
        onig_regset_new(&state->set, 0, nullptr);
    }
    // The search reads this array by pattern index, so it needs one entry for each pattern in the
    // regset, in the same order.
    for (std::size_t i = 0; i < regexes.size(); ++i) {
        OnigMatchParam* p = onig_new_match_param();
        onig_initialize_match_param(p);
        onig_set_retry_limit_in_match_of_match_param(p, limits.retry_limit_in_match);
        onig_set_retry_limit_in_search_of_match_param(p, limits.retry_limit_in_search);
        state->params.push_back(p);
    }
    return std::unique_ptr<RegexSet>(new RegexSet(std::move(state)));
}

std::size_t RegexSet::size() const { return state_->params.size(); }

base::Result<bool> RegexSet::search(std::string_view line, std::size_t from, std::size_t to, RegexMatch& out) const {
    // A start equal to the line's length is allowed, so that an empty match such as `$` can be
    // found at the end.
    if (state_->params.empty() || from > line.size()) {
        return false;
    }
    to = std::min(to, line.size());
    const OnigUChar* begin = bytes(line);
    int match_pos = 0;
    // `to` bounds only where a match may start; the match may run on to the line's end. Passing
    // the line's true beginning lets look-behind see the text before `from`.
    const int index = onig_regset_search_with_param(state_->set, begin, begin + line.size(), begin + from, begin + to,
                                                    ONIG_REGSET_POSITION_LEAD, ONIG_OPTION_NONE,
                                                    state_->params.data(), &match_pos);
    if (index == ONIG_MISMATCH) {
        return false;
    }
    // Other negative results are failures, such as a used-up retry limit, and are kept apart from
    // a plain mismatch.
    if (index < 0) {
        OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
        onig_error_code_to_str(message, index);
        return base::err::fail("pattern search failed: " + std::string(reinterpret_cast<const char*>(message)));
    }
    // The region belongs to the regset and the next search overwrites it, so the offsets are
    // copied out.
    OnigRegion* region = onig_regset_get_region(state_->set, index);
    out.pattern = static_cast<std::size_t>(index);
    out.groups.resize(static_cast<std::size_t>(region->num_regs));
    for (int g = 0; g < region->num_regs; ++g) {
        out.groups[static_cast<std::size_t>(g)] = {region->beg[g], region->end[g]};
    }
    return true;
}

std::string regex_literal(std::string_view text) {
    // Only the operators are escaped: some escaped letters and signs are anchors (\' \< \>).
    constexpr std::string_view operators = ".^$|?*+()[]{}\\-#/";
    std::string out;
    for (unsigned char c : text) {
        if (operators.find(static_cast<char>(c)) != std::string_view::npos) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c <= 0x20 || c == 0x7f) {
            // Blanks and control characters become hex escapes, a space `\x{20}` and a tab
            // `\x{09}`, so they stay literal in free-spacing patterns too. The six characters and
            // the closing null fit the buffer.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x{%02x}", c);
            out += buf;
        } else {
            // Bytes above 0x7f come through here unchanged, which keeps UTF-8 sequences whole.
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Group 0 is the whole match, so `</\1>` with the groups {"<b>", "b"} becomes `</b>`.
std::string substitute_back_references(std::string_view regex, const std::vector<std::string>& groups) {
    std::string out;
    for (std::size_t i = 0; i < regex.size(); ++i) {
        if (regex[i] == '\\' && i + 1 < regex.size()) {
            const char next = regex[i + 1];
            // Only one digit is read: `\12` is group 1 followed by a literal 2. A reference to a
            // group that is not there is dropped.
            if (next >= '1' && next <= '9') {
                const auto group = static_cast<std::size_t>(next - '0');
                if (group < groups.size()) {
                    out += regex_literal(groups[group]);
                }
                ++i;
                continue;
            }
            // Other escapes are copied as a pair. In `\\1` the second backslash is thereby used
            // up, and the 1 is not taken for a reference.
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
