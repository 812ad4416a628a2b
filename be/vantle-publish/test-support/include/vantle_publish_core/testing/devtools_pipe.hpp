#pragma once
// Headless Chromium driven over the DevTools protocol on its pipe transport (commands in on the
// browser's descriptor 3, answers and events out on 4, each message ending in a NUL byte), with a
// fresh profile and every host but 127.0.0.1 left unresolved.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"

extern char** environ;

namespace vantle_publish_core::test {

class DevToolsPipe {
public:
    // The browser program, if installed.
    static std::optional<std::string> browser() {
        for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
            if (::access(path, X_OK) == 0) return std::string(path);
        return std::nullopt;
    }

    explicit DevToolsPipe(const std::string& program) {
        int commands[2];
        int answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return;
        const std::string profile = "--user-data-dir=" + profile_.path().string();
        std::vector<std::string> args = {program,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-background-networking",
                                         "--no-first-run",
                                         "--remote-debugging-pipe",
                                         "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                         profile,
                                         "about:blank"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
        posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        if (::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(commands[0]);
        ::close(answers[1]);
        to_browser_ = commands[1];
        from_browser_ = answers[0];
    }
    ~DevToolsPipe() {
        if (to_browser_ >= 0) ::close(to_browser_);
        if (from_browser_ >= 0) ::close(from_browser_);
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    bool started() const { return pid_ > 0; }

    // Sends a command and returns its "result", or nothing (an error answer, or no answer in time).
    std::optional<base::json::Value> call(const std::string& method, base::json::Object params = {},
                                          const std::string& session = {}) {
        base::json::Object message;
        const std::uint64_t id = ++last_id_;
        message.insert_or_assign("id", base::json::Value(id));
        message.insert_or_assign("method", base::json::Value(method));
        message.insert_or_assign("params", base::json::Value(std::move(params)));
        if (!session.empty()) message.insert_or_assign("sessionId", base::json::Value(session));
        const std::string text = base::json::to_string(base::json::Value(std::move(message))) + '\0';
        if (::write(to_browser_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
        for (;;) {
            auto next = receive();
            if (!next) return std::nullopt;
            const auto& object = next->as_object();
            auto found = object.find("id");
            if (found == object.end() || !found->second.is_u64() || found->second.as_u64() != id) {
                events_.push_back(std::move(*next));
                continue;
            }
            auto result = object.find("result");
            if (result == object.end()) return std::nullopt;
            return result->second;
        }
    }

    // A new blank page with its page events on: the session to address it, or nothing.
    std::optional<std::string> open_page() {
        auto target = call("Target.createTarget", {{"url", base::json::Value("about:blank")}});
        if (!target) return std::nullopt;
        auto attached = call("Target.attachToTarget",
                             {{"targetId", target->as_object().at("targetId")}, {"flatten", base::json::Value(true)}});
        if (!attached) return std::nullopt;
        std::string session = attached->as_object().at("sessionId").as_string();
        if (!call("Page.enable", {}, session)) return std::nullopt;
        return session;
    }

    // Loads `url` in the page and waits for its load event.
    bool navigate(const std::string& session, const std::string& url) {
        std::erase_if(events_, [](const base::json::Value& e) { return is_event(e, "Page.loadEventFired"); });
        if (!call("Page.navigate", {{"url", base::json::Value(url)}}, session)) return false;
        return wait_event("Page.loadEventFired");
    }

    // Loads `url` again until the script expression `condition` is true in the loaded page, for a
    // state the server reaches some time after what the test did (a template saved, a note edited):
    // false when the wait's guard ran out first.
    bool navigate_until(const std::string& session, const std::string& url, const std::string& condition) {
        return test_support::wait_for(
            [&] { return navigate(session, url) && evaluate(session, condition) == base::json::Value(true); });
    }

    // The value of a script expression in the page (a promise awaited), or nothing when it throws.
    std::optional<base::json::Value> evaluate(const std::string& session, const std::string& expression) {
        auto result = call("Runtime.evaluate",
                           {{"expression", base::json::Value(expression)},
                            {"returnByValue", base::json::Value(true)},
                            {"awaitPromise", base::json::Value(true)}},
                           session);
        if (!result || result->as_object().contains("exceptionDetails")) return std::nullopt;
        const auto& value = result->as_object().at("result").as_object();
        auto found = value.find("value");
        if (found == value.end()) return base::json::Value();
        return found->second;
    }

    // Waits for an event of that name (one that came before counts).
    bool wait_event(const std::string& method) {
        for (const auto& e : events_)
            if (is_event(e, method)) return true;
        for (;;) {
            auto next = receive();
            if (!next) return false;
            if (is_event(*next, method)) return true;
            events_.push_back(std::move(*next));
        }
    }

    // The events received so far, oldest first; `clear_events` forgets them.
    const std::vector<base::json::Value>& events() const { return events_; }
    void clear_events() { events_.clear(); }

private:
    static bool is_event(const base::json::Value& message, const std::string& method) {
        auto found = message.as_object().find("method");
        return found != message.as_object().end() && found->second.is_string() && found->second.as_string() == method;
    }

    // The next message, or nothing when the browser ends or is silent for a minute.
    std::optional<base::json::Value> receive() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            if (auto end = buffer_.find('\0'); end != std::string::npos) {
                auto message = base::json::parse(std::string_view(buffer_).substr(0, end));
                buffer_.erase(0, end + 1);
                if (message && message->is_object()) return std::move(*message);
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{from_browser_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::read(from_browser_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    test_support::TempDir profile_;
    pid_t pid_ = -1;
    int to_browser_ = -1;
    int from_browser_ = -1;
    std::uint64_t last_id_ = 0;
    std::string buffer_;
    std::vector<base::json::Value> events_;
};

}  // namespace vantle_publish_core::test
