/*
 * Builds named timers whose shared callback writes the elapsed microseconds to the trace log.
 */
#include "trace_timer.hpp"

#include <memory>

#include "base/log/log.hpp"

namespace vantle_markdown {

base::took::Took trace_timer(std::string name) {
    // Built once, on the first call; later timers share it.
    static const auto callback = std::make_shared<const base::took::Took::Callback>([](const base::took::Took& took) {
        base::log::trace("vantle_markdown", "{} took {}μs", took.name(), took.elapsed());
    });
    return base::took::Took(std::move(name), callback);
}

}  // namespace vantle_markdown
