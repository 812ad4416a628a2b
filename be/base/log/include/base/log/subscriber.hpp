#pragma once
// The subscriber: a stack of layers, each with its own filter, so one layer's refusal never hides
// an event from another. One subscriber is installed for the whole process.

#include <memory>
#include <vector>

#include "base/log/log.hpp"

namespace base::log {

// Decides per layer whether an event is wanted.
class Filter {
public:
    virtual ~Filter() = default;
    virtual bool enabled(const Metadata& meta) const = 0;
};

class Layer {
public:
    virtual ~Layer() = default;
    // Cheap test made before the message is built; `on_event` runs only when it said yes.
    virtual bool enabled(const Metadata& meta) const = 0;
    virtual void on_event(const Event& event) = 0;
};

class Subscriber {
public:
    // Layers are offered events bottom-up, in the order added.
    Subscriber& with(std::unique_ptr<Layer> layer);

    bool enabled(const Metadata& meta) const;
    void dispatch(const Event& event) const;

private:
    std::vector<std::unique_ptr<Layer>> layers_;
};

// Installs the process-wide subscriber; false (and nothing changes) when one is installed already.
bool set_global(std::unique_ptr<Subscriber> subscriber);

// Routes this thread's events to `subscriber` instead of the global one while alive (tests).
class ScopedSubscriber {
public:
    explicit ScopedSubscriber(const Subscriber& subscriber);
    ~ScopedSubscriber();
    ScopedSubscriber(const ScopedSubscriber&) = delete;
    ScopedSubscriber& operator=(const ScopedSubscriber&) = delete;

private:
    const Subscriber* previous_;
};

}  // namespace base::log
