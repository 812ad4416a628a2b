/*
 * Compiles each pattern with RE2 first, which alone decides whether the syntax is accepted. The
 * RE2 program is kept unless the pattern has \b or \B outside brackets; in that case it is dropped
 * and a second spelling is compiled with PCRE2. `search` and `find` choose the engine by whether
 * `re2` is set. Group count and names come from RE2 in both cases, which holds because the spelled
 * boundaries add no capturing groups.
 */
#include "base/regex/author_pattern.hpp"

#include <re2/re2.h>

#include <array>
#include <map>
#include <string>

#include "pcre2_handles.hpp"
#include "unicode_classes.hpp"

namespace base::regex {

namespace {

// RE2 has no Unicode word boundary, so a pattern with \b or \B runs on PCRE2 with the boundary
// spelled as lookarounds. Its syntax was checked by RE2 first, so it has no back-references or
// other lookarounds; matching is bounded by this many steps.
constexpr std::uint32_t match_limit = 1'000'000;

}  // namespace

struct AuthorPattern::Impl {
    std::unique_ptr<RE2> re2;
    pcre2::Code pcre;
    // Carries the step limits; set together with `pcre`, null when the pattern runs on RE2.
    pcre2::MatchContext context;
    std::map<std::string, std::size_t, std::less<>> names;
    std::size_t groups = 0;
};

// Defined here because deleting `Impl` needs its full type. A moved-from pattern has a null
// `impl_`, so it may only be assigned to or destroyed.
AuthorPattern::AuthorPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AuthorPattern::AuthorPattern(AuthorPattern&&) noexcept = default;
AuthorPattern& AuthorPattern::operator=(AuthorPattern&&) noexcept = default;
AuthorPattern::~AuthorPattern() = default;

Result<AuthorPattern> AuthorPattern::compile(std::string_view pattern) {
    RE2::Options options;
    // The syntax error goes back to the caller, so RE2 need not log it as well.
    options.set_log_errors(false);
    const UnicodePattern unicode = unicode_perl_classes(pattern);
    auto re = std::make_unique<RE2>(unicode.text, options);
    if (!re->ok()) return err::fail(re->error());

    auto impl = std::make_unique<Impl>();
    impl->groups = static_cast<std::size_t>(re->NumberOfCapturingGroups());
    for (const auto& [name, index] : re->NamedCapturingGroups()) impl->names.emplace(name, index);
    if (!unicode.word_boundary) {
        impl->re2 = std::move(re);
        return AuthorPattern(std::move(impl));
    }

    // The first spelling leaves \b as written, which is enough for the RE2 check, but PCRE2
    // without its UCP option would read it as an ASCII boundary.
    const std::string spelled = unicode_perl_classes(pattern, true).text;
    pcre2::CompileContext compile_context(pcre2_compile_context_create(nullptr));
    // PCRE2's default newline is a build choice; LF makes "." and multi-line anchors treat only \n
    // as a line end.
    pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // RE2's meaning: $ only at the very end, no \C.
    constexpr std::uint32_t flags = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
    impl->pcre.reset(
        pcre2_compile(pcre2::subject(spelled), spelled.size(), flags, &error, &offset, compile_context.get()));
    if (!impl->pcre) return err::fail(pcre2::message(error));
    // The result is not looked at, since pcre2_match interprets the pattern when there is no
    // compiled code. The automaton matcher in `search` does not use compiled code.
    pcre2_jit_compile(impl->pcre.get(), PCRE2_JIT_COMPLETE);
    impl->context.reset(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(impl->context.get(), match_limit);
    pcre2_set_depth_limit(impl->context.get(), match_limit);
    return AuthorPattern(std::move(impl));
}

Result<bool> AuthorPattern::search(std::string_view text) const {
    if (impl_->re2) return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *impl_->re2);
    // Whether a match exists does not depend on which one is preferred, so the automaton
    // matcher answers, in time linear in the text.
    pcre2::MatchData data(pcre2_match_data_create(1, nullptr));
    // Room for the automaton's states; a match that needs more comes back as an error code, not as
    // "no match".
    std::array<int, 4096> workspace{};
    const int rc = pcre2_dfa_match(impl_->pcre.get(), pcre2::subject(text), text.size(), 0, PCRE2_DFA_SHORTEST,
                                   data.get(), impl_->context.get(), workspace.data(), workspace.size());
    // Zero also means a match: it only says that the match data had too few pairs for everything
    // found.
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    return std::unexpected(pcre2::match_error(rc));
}

Result<std::optional<Groups>> AuthorPattern::find(std::string_view text, std::size_t from) const {
    Groups groups(impl_->groups + 1);
    if (impl_->re2) {
        std::vector<re2::StringPiece> pieces(groups.size());
        // The whole text goes in with an offset, not a substring, so that ^ at `from` > 0 does not
        // take `from` for the start of the text.
        if (!impl_->re2->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED,
                               pieces.data(), static_cast<int>(pieces.size()))) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Null data marks a group that took no part; a group that matched nothing points into
            // the text with length 0 and stays distinct.
            if (pieces[i].data() != nullptr) groups[i] = std::string_view(pieces[i].data(), pieces[i].size());
        }
        return groups;
    }
    // One pair for each group plus the whole match, so every pair read below exists, and PCRE2
    // marks the unused ones PCRE2_UNSET.
    pcre2::MatchData data(pcre2_match_data_create(static_cast<std::uint32_t>(groups.size()), nullptr));
    const int rc =
        pcre2_match(impl_->pcre.get(), pcre2::subject(text), text.size(), from, 0, data.get(), impl_->context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) return std::unexpected(pcre2::match_error(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (ovector[2 * i] != PCRE2_UNSET) groups[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
    return groups;
}

std::size_t AuthorPattern::group_count() const { return impl_->groups; }

std::optional<std::size_t> AuthorPattern::group_index(std::string_view name) const {
    auto it = impl_->names.find(name);
    if (it == impl_->names.end()) return std::nullopt;
    return it->second;
}

}  // namespace base::regex
