/*
 * Builds a loop's items from an array, a text or an object and reads the one at index. Each
 * factory sets items_ and fills the storage that goes with it, and the accessors switch on items_
 * to pick that storage. Pairs point into container_, so it must live as long as the loop.
 */
#include "renderer/for_loop.hpp"

#include "base/text/grapheme.hpp"

namespace vexa::renderer {

ForLoop ForLoop::from_array(std::string_view value_var, std::shared_ptr<const Value> container) {
    ForLoop loop;
    loop.value_var = value_var;
    loop.items_ = Items::Array;
    loop.container_ = std::move(container);
    return loop;
}

ForLoop ForLoop::from_string(std::string_view value_var, std::shared_ptr<const Value> container) {
    ForLoop loop;
    loop.value_var = value_var;
    loop.items_ = Items::Text;
    // The bounds are worked out before container is moved from, as the move leaves it null.
    loop.cluster_bounds_ = base::text::grapheme_boundaries(container->as_string());
    loop.container_ = std::move(container);
    return loop;
}

ForLoop ForLoop::from_object(std::string_view key_var, std::string_view value_var,
                             std::shared_ptr<const Value> container) {
    ForLoop loop;
    loop.key_var = key_var;
    loop.value_var = value_var;
    loop.keyed = true;
    loop.items_ = Items::Pairs;
    loop.pairs_.reserve(container->as_object().size());
    for (const auto& [key, value] : container->as_object()) loop.pairs_.emplace_back(key, &value);
    loop.container_ = std::move(container);
    return loop;
}

std::size_t ForLoop::len() const {
    switch (items_) {
        case Items::Array: return container_->as_array().size();
        // The bounds include both ends of the text, so bounds 0, 1, 3 make two clusters, and index
        // 1 is then substr(1, 2).
        case Items::Text: return cluster_bounds_.size() - 1;
        case Items::Pairs: return pairs_.size();
    }
    return 0;
}

ValueHandle ForLoop::current_value() const {
    switch (items_) {
        case Items::Array:
            // The aliasing shared_ptr points at the element but shares ownership of the whole
            // container, so the element is not copied.
            return ValueHandle::shared(std::shared_ptr<const Value>(container_, &container_->as_array()[index]));
        case Items::Text: {
            const std::string& text = container_->as_string();
            return ValueHandle(
                Value(text.substr(cluster_bounds_[index], cluster_bounds_[index + 1] - cluster_bounds_[index])));
        }
        case Items::Pairs: return ValueHandle::shared(std::shared_ptr<const Value>(container_, pairs_[index].second));
    }
    return ValueHandle();
}

const Value* ForLoop::current_held() const {
    switch (items_) {
        case Items::Array: return &container_->as_array()[index];
        case Items::Text: return nullptr;
        case Items::Pairs: return pairs_[index].second;
    }
    return nullptr;
}

// Valid only for a loop made by from_object, as pairs_ is empty otherwise.
std::string_view ForLoop::current_key() const { return pairs_[index].first; }

}  // namespace vexa::renderer
