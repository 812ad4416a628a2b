/*
 * Compiles a pattern with PCRE2 into an `Impl` that is left unchanged afterwards and shared with
 * the functions handed out, which keep it alive. Each finder adds its own match data and a copy of
 * the match context, where the compiled code's stack of the calling thread is placed. A finder
 * reuses these buffers from call to call, while `match_whole` allocates match data each time.
 * UTF-8 is checked here or by the caller, and PCRE2 is told to skip its own check.
 */
#include "base/regex/user_pattern.hpp"

#include <map>
#include <string>

#include "base/text/utf8.hpp"
#include "pcre2_handles.hpp"

namespace base::regex {

namespace {

constexpr std::uint32_t kMatchLimit = 10'000'000;
// PCRE2 takes this limit in KiB: 64 * 1024 KiB is 64 MiB.
constexpr std::uint32_t kHeapLimitKib = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

// The compiled code's stack of this thread, made on its first match and kept: a stack is used only
// while a match runs, and making one per text would map and unmap memory all the time.
pcre2_jit_stack* thread_jit_stack() {
    // Freed when the thread ends, so a finder holding this pointer must not be used after that or
    // on another thread.
    thread_local pcre2::JitStack stack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    return stack.get();
}

}  // namespace

struct UserPattern::Impl {
    pcre2::Code code;
    // Holds only the limits. Finders copy it before adding a stack, which keeps this one free of
    // writes while threads share it.
    pcre2::MatchContext context;
    std::map<std::string, std::size_t, std::less<>> names;
    std::size_t groups = 0;
    bool jit = false;
};

UserPattern::UserPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
UserPattern::UserPattern(UserPattern&&) noexcept = default;
UserPattern& UserPattern::operator=(UserPattern&&) noexcept = default;
UserPattern::~UserPattern() = default;

Result<UserPattern> UserPattern::compile(std::string_view pattern) {
    auto impl = std::make_shared<Impl>();
    pcre2::CompileContext compile_context(pcre2_compile_context_create(nullptr));
    pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UCP gives \w, \d, \s and \b their Unicode meaning. \C is refused because it matches a single
    // byte and could split a character, leaving views that are not valid UTF-8.
    impl->code.reset(pcre2_compile(pcre2::subject(pattern), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C, &error, &offset,
                                   compile_context.get()));
    if (!impl->code) return err::fail(pcre2::message(error));
    // Failure here is no error: matches are then interpreted and need no stack for compiled code.
    impl->jit = pcre2_jit_compile(impl->code.get(), PCRE2_JIT_COMPLETE) == 0;
    impl->context.reset(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(impl->context.get(), kMatchLimit);
    // The depth and heap limits act on the interpreter; compiled code is held by the match limit
    // and the size of its stack.
    pcre2_set_depth_limit(impl->context.get(), kMatchLimit);
    pcre2_set_heap_limit(impl->context.get(), kHeapLimitKib);

    std::uint32_t groups = 0;
    pcre2_pattern_info(impl->code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    impl->groups = groups;
    std::uint32_t count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(impl->code.get(), PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(impl->code.get(), PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(impl->code.get(), PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t i = 0; i < count; ++i) {
        PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
        // A table entry is the group number in two bytes, high byte first, then the
        // zero-terminated name: bytes 1 and 2 give 258.
        const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        // When a pattern allows duplicate names, emplace keeps the number of the first entry.
        impl->names.emplace(reinterpret_cast<const char*>(entry + 2), number);
    }
    return UserPattern(std::move(impl));
}

namespace {

// `rc` is one more than the highest group that took part. For "(a)(b)?" on "a" it is 2, so group 2
// is never read and stays empty; for "(a)?(b)" on "b" it is 3 and group 1 is skipped as
// PCRE2_UNSET.
Groups groups_of(std::string_view text, pcre2_match_data* data, int rc, std::size_t count) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    Groups groups(count + 1);
    for (std::size_t i = 0; i < groups.size() && i < static_cast<std::size_t>(rc); ++i) {
        if (ovector[2 * i] != PCRE2_UNSET) groups[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
    return groups;
}

}  // namespace

Result<std::optional<Groups>> UserPattern::match_whole(std::string_view text) const {
    if (!text::is_valid_utf8(text)) return err::fail("text is not valid UTF-8");
    pcre2::MatchData data(pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
    // Anchoring both ends makes the engine backtrack until the end is reached: "a|ab" on "ab"
    // gives up "a" and takes "ab". PCRE2 interprets matches with these options, so no stack is
    // assigned.
    const int rc =
        pcre2_match(impl_->code.get(), pcre2::subject(text), text.size(), 0,
                    PCRE2_NO_UTF_CHECK | PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get(), impl_->context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) return std::unexpected(pcre2::match_error(rc));
    return groups_of(text, data.get(), rc, impl_->groups);
}

Result<FindFrom> UserPattern::finder(std::string_view text) const {
    if (!text::is_valid_utf8(text)) return err::fail("text is not valid UTF-8");
    return finder_of_checked(text);
}

FindFrom UserPattern::finder_of_checked(std::string_view text) const {
    struct State {
        std::shared_ptr<const Impl> impl;
        pcre2::MatchData data;
        pcre2::MatchContext context;
    };
    // std::function needs a copyable callable, so the move-only handles sit behind a shared_ptr.
    // Copies of a finder therefore share one set of buffers and must not run at the same time.
    auto state = std::make_shared<State>();
    state->impl = impl_;
    state->data.reset(pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
    state->context.reset(pcre2_match_context_copy(impl_->context.get()));
    // With a null callback, the last argument is taken as the stack itself.
    if (impl_->jit) pcre2_jit_stack_assign(state->context.get(), nullptr, thread_jit_stack());
    return FindFrom([state, text](std::size_t from) -> Result<std::optional<Groups>> {
        // With the UTF check off, `from` has to lie on a character boundary. Each call overwrites
        // the match data, but the groups returned earlier are views into `text` and stay valid.
        const int rc = pcre2_match(state->impl->code.get(), pcre2::subject(text), text.size(), from, PCRE2_NO_UTF_CHECK,
                                   state->data.get(), state->context.get());
        if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
        if (rc < 0) return std::unexpected(pcre2::match_error(rc));
        return groups_of(text, state->data.get(), rc, state->impl->groups);
    });
}

std::size_t UserPattern::group_count() const { return impl_->groups; }

std::optional<std::size_t> UserPattern::group_index(std::string_view name) const {
    auto it = impl_->names.find(name);
    if (it == impl_->names.end()) return std::nullopt;
    return it->second;
}

GroupIndex UserPattern::group_names() const {
    return [impl = impl_](std::string_view name) -> std::optional<std::size_t> {
        auto it = impl->names.find(name);
        if (it == impl->names.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace base::regex
