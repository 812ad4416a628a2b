#pragma once
// The text form of an event and the layer that writes it:
// "2025-03-01T08:15:02.123456Z  INFO span{a=1}: target: message key=\"value\"\n"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log/subscriber.hpp"

namespace base::log {

// One formatted event, ended by a line feed; `ansi` adds terminal colour codes.
std::string format_event(const Event& event, std::chrono::system_clock::time_point at, bool ansi);

// A byte sink for formatted events.
class Writer {
public:
    virtual ~Writer() = default;
    virtual void write(std::string_view bytes) = 0;
};

// Makes a fresh writer for every event.
class MakeWriter {
public:
    virtual ~MakeWriter() = default;
    virtual std::unique_ptr<Writer> make_writer() = 0;
};

// Standard output, one event per locked write.
class StdoutMakeWriter final : public MakeWriter {
public:
    std::unique_ptr<Writer> make_writer() override;
};

// Formats each admitted event and writes it through its writer factory.
class FmtLayer final : public Layer {
public:
    FmtLayer(std::unique_ptr<MakeWriter> make_writer, std::unique_ptr<Filter> filter, bool ansi);

    bool enabled(const Metadata& meta) const override;
    void on_event(const Event& event) override;

private:
    std::unique_ptr<MakeWriter> make_writer_;
    std::unique_ptr<Filter> filter_;
    bool ansi_;
};

// True unless NO_COLOR is set to a non-empty value.
bool colour_wanted();

}  // namespace base::log
