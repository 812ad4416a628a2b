/*
 * Carries an event from the logging call to the layers that want it, and keeps the per-thread
 * stack of open spans that goes with it. The subscriber is looked up on every call: the thread's
 * scoped one if set, else the process-wide one, else none, in which case the event is dropped.
 * Spans push themselves when built and pop when destroyed, so the stack runs from outermost to
 * innermost.
 */
#include <atomic>
#include <vector>

#include "base/log/log.hpp"
#include "base/log/subscriber.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/number.hpp"

namespace base::log {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "TRACE";
}

std::string FieldValue::display() const {
    switch (kind_) {
        case Kind::Text: return std::string(text_);
        case Kind::Signed: return fmt::format("{}", signed_);
        case Kind::Unsigned: return fmt::format("{}", unsigned_);
        case Kind::Float: return text::float_debug(float_);
        case Kind::Bool: return bool_ ? "true" : "false";
    }
    return {};
}

// Only text differs from `display`: it is quoted and escaped, so a value with spaces or line
// breaks stays one field on one line.
std::string FieldValue::debug() const {
    if (kind_ == Kind::Text) return text::debug_quote(text_);
    return display();
}

std::string Metadata::name() const { return fmt::format("event {}:{}", location.file_name(), location.line()); }

namespace {

std::atomic<const Subscriber*> global_subscriber{nullptr};
thread_local const Subscriber* scoped_subscriber = nullptr;
thread_local std::vector<const SpanRecord*> span_stack;

const Subscriber* current_subscriber() {
    if (scoped_subscriber) return scoped_subscriber;
    return global_subscriber.load(std::memory_order_acquire);
}

}  // namespace

bool enabled(const Metadata& meta) {
    const Subscriber* s = current_subscriber();
    return s && s->enabled(meta);
}

void dispatch(const Metadata& meta, std::string_view message, std::span<const Field> fields) {
    const Subscriber* s = current_subscriber();
    if (!s) return;
    s->dispatch(Event{meta, message, fields, current_spans()});
}

Subscriber& Subscriber::with(std::unique_ptr<Layer> layer) {
    layers_.push_back(std::move(layer));
    return *this;
}

// One willing layer is enough to make the event worth building, which is why `dispatch` has to ask
// each layer again before handing it over.
bool Subscriber::enabled(const Metadata& meta) const {
    for (const auto& layer : layers_)
        if (layer->enabled(meta)) return true;
    return false;
}

void Subscriber::dispatch(const Event& event) const {
    for (const auto& layer : layers_)
        if (layer->enabled(event.meta)) layer->on_event(event);
}

bool set_global(std::unique_ptr<Subscriber> subscriber) {
    const Subscriber* expected = nullptr;
    const Subscriber* raw = subscriber.get();
    // The exchange succeeds only while the pointer is still null, so of several racing callers one
    // wins. On failure the unique_ptr still owns the refused subscriber and destroys it. The
    // release half pairs with the acquire load in `current_subscriber`, so other threads see the
    // layers fully built.
    if (!global_subscriber.compare_exchange_strong(expected, raw, std::memory_order_acq_rel)) return false;
    subscriber.release();  // lives until the process ends
    return true;
}

ScopedSubscriber::ScopedSubscriber(const Subscriber& subscriber) : previous_(scoped_subscriber) {
    scoped_subscriber = &subscriber;
}

// Putting back the saved pointer lets scopes nest, provided they end in reverse order on the
// thread that opened them.
ScopedSubscriber::~ScopedSubscriber() { scoped_subscriber = previous_; }

Span::Span(std::string_view name, std::initializer_list<Field> fields) : record_{name, {}} {
    for (const Field& f : fields) {
        if (!record_.fields.empty()) record_.fields.push_back(' ');
        record_.fields.append(f.name);
        record_.fields.push_back('=');
        record_.fields.append(f.value.debug());
    }
    // The stack holds the record's address, not a copy, so the record must stay in place until the
    // destructor removes it.
    span_stack.push_back(&record_);
}

Span::~Span() {
    if (!span_stack.empty() && span_stack.back() == &record_) span_stack.pop_back();
}

// A view into this thread's stack: opening another span may reallocate it, so use the result at
// once and do not keep it.
std::span<const SpanRecord* const> current_spans() { return span_stack; }

}  // namespace base::log
