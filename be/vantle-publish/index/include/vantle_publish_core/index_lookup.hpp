#pragma once
// The outcome of a look-up that may match several entries.

#include <utility>
#include <vector>

namespace vantle_publish_core::index_lookup {

template <class T>
class IndexLookup {
public:
    enum class Kind { NotFound, One, Ambiguous };

    static IndexLookup not_found() { return IndexLookup(); }
    // NotFound, One or Ambiguous by the number of matches.
    static IndexLookup of(std::vector<T> matches) {
        IndexLookup out;
        out.kind_ = matches.empty() ? Kind::NotFound : matches.size() == 1 ? Kind::One : Kind::Ambiguous;
        out.matches_ = std::move(matches);
        return out;
    }

    Kind kind() const { return kind_; }
    bool found_one() const { return kind_ == Kind::One; }
    // The single match (kind One).
    const T& one() const { return matches_.front(); }
    // Every match: empty, one entry, or two and more.
    const std::vector<T>& matches() const { return matches_; }

private:
    Kind kind_ = Kind::NotFound;
    std::vector<T> matches_;
};

}  // namespace vantle_publish_core::index_lookup
