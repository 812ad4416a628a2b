#pragma once
// Bisection of a sorted list for values that mostly grow, as they do for events in document
// order: a search first steps on from the last answer, and bisects when the value went back or
// the answer lies further ahead.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantle_markdown {

class ForwardSearch {
public:
    // The first index whose element `e` has `below(e, v)` false; `below` must be true for a
    // prefix of the list and false after it.
    template <class T, class V, class Below>
    std::size_t first_not_below(const std::vector<T>& list, const V& v, Below&& below) {
        constexpr std::size_t max_steps = 8;
        if (pos_ > list.size() || (pos_ > 0 && !below(list[pos_ - 1], v))) pos_ = 0;
        for (std::size_t steps = 0; pos_ < list.size() && below(list[pos_], v); ++pos_) {
            if (++steps == max_steps) {
                pos_ = static_cast<std::size_t>(
                    std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(pos_), list.end(), v, below) -
                    list.begin());
                break;
            }
        }
        return pos_;
    }

private:
    std::size_t pos_ = 0;
};

}  // namespace vantle_markdown
