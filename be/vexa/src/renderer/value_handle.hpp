#pragma once
// A JSON value met during a render: borrowed from the caller's context (which outlives the
// render), shared with a frame or loop that owns it, or owned outright.

#include <memory>
#include <utility>

#include "base/json/value.hpp"

namespace vexa::renderer {

using base::json::Value;

class ValueHandle {
public:
    ValueHandle() : owned_(Value()) {}
    ValueHandle(Value owned) : owned_(std::move(owned)) {}

    // A value that lives as long as the render (the caller's context).
    static ValueHandle borrowed(const Value* value) {
        ValueHandle h;
        h.ptr_ = value;
        return h;
    }
    // A value kept alive by `keep` (a frame variable or a part of one).
    static ValueHandle shared(std::shared_ptr<const Value> keep) {
        ValueHandle h;
        h.ptr_ = keep.get();
        h.keep_ = std::move(keep);
        return h;
    }

    // Makes this handle own `value`.
    void reset(Value&& value) {
        ptr_ = nullptr;
        keep_.reset();
        owned_ = std::move(value);
    }

    const Value& get() const { return ptr_ != nullptr ? *ptr_ : owned_; }
    // Whether the value is this handle's own (a computed one), not held elsewhere.
    bool owned() const { return ptr_ == nullptr; }
    const Value* operator->() const { return &get(); }
    const Value& operator*() const { return get(); }

    // A handle to a part of this value that keeps the whole alive.
    ValueHandle part(const Value* inner) const {
        if (ptr_ == nullptr) return ValueHandle(*inner);
        if (!keep_) return borrowed(inner);
        return shared(std::shared_ptr<const Value>(keep_, inner));
    }

    // A shared pointer fit to be stored in a frame: borrowed values are not copied.
    std::shared_ptr<const Value> share() && {
        if (ptr_ == nullptr) return std::make_shared<const Value>(std::move(owned_));
        if (keep_) return std::move(keep_);
        return std::shared_ptr<const Value>(std::shared_ptr<const Value>(), ptr_);
    }
    // An owned copy (moved out when this handle owns it).
    Value take() && {
        if (ptr_ == nullptr) return std::move(owned_);
        return *ptr_;
    }

private:
    const Value* ptr_ = nullptr;
    std::shared_ptr<const Value> keep_;
    Value owned_;
};

}  // namespace vexa::renderer
