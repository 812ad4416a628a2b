#pragma once
// A value that copies share; it is replaced whole, never changed in place.

#include <memory>
#include <utility>

namespace vantle_publish_core::memory_index::shared_value {

template <class T>
class SharedValue {
public:
    SharedValue() : value_(std::make_shared<const T>()) {}
    explicit SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}
    // Copies only: a moved-from value still holds one.
    SharedValue(const SharedValue&) = default;
    SharedValue& operator=(const SharedValue&) = default;

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    void replace(T value) { value_ = std::make_shared<const T>(std::move(value)); }

private:
    std::shared_ptr<const T> value_;
};

}  // namespace vantle_publish_core::memory_index::shared_value
