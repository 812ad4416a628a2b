/*
 * Splits UTF-8 text into grapheme clusters with ICU's character break iterator. The public
 * functions are small visitors over walk_boundaries, which hands them the byte offset of each
 * cluster's end in rising order until one of them returns false. The views returned point into the
 * caller's text and last no longer than it does.
 */
#include "base/text/grapheme.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <climits>
#include <memory>

namespace base::text {
namespace {

// Walks the boundaries of `text`, calling `visit(offset)` for each after 0 until it
// returns false. Without a usable break iterator the whole text is one cluster.
template <class Visit>
void walk_boundaries(std::string_view text, Visit visit) {
    if (text.empty()) return;
    // One iterator per thread is kept and pointed at new text on each call. A visitor must not
    // start another walk on the same thread, as that would retarget the iterator in the middle of
    // this loop.
    thread_local std::unique_ptr<icu::BreakIterator> iter = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = nullptr;
    if (iter && text.size() <= static_cast<std::size_t>(INT64_MAX))
        ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!iter || ut == nullptr || U_FAILURE(status)) {
        if (ut != nullptr) utext_close(ut);
        visit(text.size());
        return;
    }
    iter->setText(ut, status);
    if (U_SUCCESS(status)) {
        // Over a UTF-8 UText the iterator reports byte offsets, so they can index the text
        // directly. first() stands at 0, which is not visited.
        iter->first();
        for (int32_t b = iter->next(); b != icu::BreakIterator::DONE; b = iter->next())
            if (!visit(static_cast<std::size_t>(b))) break;
    } else {
        visit(text.size());
    }
    // The iterator keeps a shallow clone of `ut`; the next call replaces it before use.
    utext_close(ut);
}

}  // namespace

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
    // The leading 0 means n clusters give n + 1 entries, and empty text gives just {0}.
    std::vector<std::size_t> out{0};
    walk_boundaries(text, [&](std::size_t b) {
        out.push_back(b);
        return true;
    });
    return out;
}

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    walk_boundaries(text, [&](std::size_t b) {
        // Each boundary closes one cluster and opens the next, so the pieces cover the text
        // without gaps.
        out.push_back(text.substr(start, b - start));
        start = b;
        return true;
    });
    return out;
}

std::size_t grapheme_count(std::string_view text) {
    std::size_t n = 0;
    walk_boundaries(text, [&](std::size_t) {
        ++n;
        return true;
    });
    return n;
}

std::string_view grapheme_prefix(std::string_view text, std::size_t count) {
    // Zero needs its own exit: the counter below starts comparing at 1, would never match, and the
    // whole text would be returned.
    if (count == 0) return text.substr(0, 0);
    // end starts at the full size, so text with fewer clusters than count is returned whole.
    std::size_t n = 0, end = text.size();
    walk_boundaries(text, [&](std::size_t b) {
        if (++n == count) {
            end = b;
            return false;
        }
        return true;
    });
    return text.substr(0, end);
}

}  // namespace base::text
