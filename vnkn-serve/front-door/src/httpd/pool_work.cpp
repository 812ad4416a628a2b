/*
 * Numbers units of pool work and turns their failures into text and an error answer.
 */
#include "httpd/pool_work.hpp"

#include <atomic>
#include <exception>

#include <fmt/format.h>

#include "base/text/debug_quote.hpp"
#include "envelopes/envelopes.hpp"

namespace vnkn_serve::httpd {

std::string JoinError::message() const {
    if (kind == Kind::Cancelled) return fmt::format("task {} was cancelled", task_id);
    if (!text) return fmt::format("task {} panicked", task_id);
    return fmt::format("task {} panicked with message {}", task_id, base::text::debug_quote(*text));
}

std::uint64_t next_task_id() {
    static std::atomic<std::uint64_t> last{0};
    // `fetch_add` returns the value before the addition, so the first id is 0 + 1 = 1; relaxed
    // order is enough for unique ids.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::optional<std::string> current_exception_text() {
    try {
        // Rethrows the current exception to sort it by type; with none being handled this would
        // terminate the process.
        throw;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        // A null pointer can be thrown too, and a string must not be built from it.
        if (text) return std::string(text);
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

base::http::Response join_error_answer(const JoinError& error) {
    return err_fs(fs::FsError{"join_error", error.message()});
}

}  // namespace vnkn_serve::httpd
