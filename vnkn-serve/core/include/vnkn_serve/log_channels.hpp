#pragma once
// The five log channels (workspace, preview, export, git, publish): each a process-wide LogHub and
// a session-filter slot; the logging layer parts that feed them; the session guards.

#include <atomic>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/log/filter.hpp"
#include "base/log/format.hpp"
#include "vnkn_serve/output_log_hub.hpp"

namespace vnkn_serve {

using output_log_hub::LogHub;

// A read-write lock around an optional filter, empty at start. An empty slot answers without
// taking the lock: every event asks every channel, and most channels have no session open.
class SessionFilterSlot {
public:
    // Replaces the slot's content.
    void set(std::optional<base::log::EnvFilter> filter);
    // What the filter says; false when the slot is empty.
    bool enabled(const base::log::Metadata& meta) const;

private:
    mutable std::shared_mutex lock_;
    std::optional<base::log::EnvFilter> filter_;  // under `lock_`
    std::atomic<bool> filled_{false};             // whether `filter_` holds a filter
};

void set_session_filter(SessionFilterSlot& slot, std::optional<base::log::EnvFilter> filter);

// The own-target names of the channels, in one table; each channel takes a slice of it.
inline constexpr std::string_view kChannelTargets[] = {"workspace_serve", "preview_serve", "access_log",
                                                       "export_serve",    "git_serve",     "publish_serve"};

// A channel's own targets at info and above, and whatever its session filter admits.
class ChannelDynamicFilter final : public base::log::Filter {
public:
    ChannelDynamicFilter(std::span<const std::string_view> own_targets, const SessionFilterSlot& slot)
        : own_targets_(own_targets), slot_(slot) {}
    bool enabled(const base::log::Metadata& meta) const override;

private:
    std::span<const std::string_view> own_targets_;
    const SessionFilterSlot& slot_;
};

// Splits written text into lines and pushes each non-empty one into the hub.
class HubWriter final : public base::log::Writer {
public:
    explicit HubWriter(LogHub& hub) : hub_(hub) {}
    void write(std::string_view bytes) override;

private:
    std::string pending_;
    LogHub& hub_;
};

class HubMakeWriter final : public base::log::MakeWriter {
public:
    explicit HubMakeWriter(LogHub& hub) : hub_(hub) {}
    std::unique_ptr<base::log::Writer> make_writer() override { return std::make_unique<HubWriter>(hub_); }

private:
    LogHub& hub_;
};

namespace workspace_log {
LogHub& HUB();
SessionFilterSlot& SESSION_EVENT_FILTER();
inline constexpr std::span<const std::string_view> kOwnTargets{kChannelTargets + 0, 1};
// Pushes "ERROR {code}: {message}" into the hub, then logs an error event on `workspace_serve`.
void emit_error(std::string_view code, std::string_view message);
}  // namespace workspace_log

namespace preview_log {
LogHub& HUB();
SessionFilterSlot& SESSION_EVENT_FILTER();
inline constexpr std::span<const std::string_view> kOwnTargets{kChannelTargets + 1, 2};
}  // namespace preview_log

namespace export_log {
LogHub& HUB();
SessionFilterSlot& SESSION_EVENT_FILTER();
inline constexpr std::span<const std::string_view> kOwnTargets{kChannelTargets + 3, 1};
}  // namespace export_log

namespace git_log {
LogHub& HUB();
// Never set by any operation: the git channel carries `git_serve` events and pushed lines.
SessionFilterSlot& SESSION_EVENT_FILTER();
inline constexpr std::span<const std::string_view> kOwnTargets{kChannelTargets + 4, 1};
// Empties the hub, then logs "session started" with the kind on `git_serve`.
void begin_session(std::string_view kind);
// Logs "session ended" with the kind on `git_serve`.
void end_session(std::string_view kind);
// One line straight into the hub.
void emit(std::string_view text);
}  // namespace git_log

namespace publish_log {
LogHub& HUB();
SessionFilterSlot& SESSION_EVENT_FILTER();
inline constexpr std::span<const std::string_view> kOwnTargets{kChannelTargets + 5, 1};
// An info event on `publish_serve` whose message is the text.
void emit(std::string_view text);
}  // namespace publish_log

// Held for the length of an operation: widens the channel with its session filter and logs
// "session started"/"session ended" with the kind. Sessions of one channel do not nest.
class ExportSessionGuard {
public:
    explicit ExportSessionGuard(std::string_view kind);
    ~ExportSessionGuard();
    ExportSessionGuard(const ExportSessionGuard&) = delete;
    ExportSessionGuard& operator=(const ExportSessionGuard&) = delete;

private:
    std::string kind_;
};

// Also empties the preview ring when it starts.
class PreviewSessionGuard {
public:
    explicit PreviewSessionGuard(std::string_view kind);
    ~PreviewSessionGuard();
    PreviewSessionGuard(const PreviewSessionGuard&) = delete;
    PreviewSessionGuard& operator=(const PreviewSessionGuard&) = delete;

private:
    std::string kind_;
};

class PublishSessionGuard {
public:
    explicit PublishSessionGuard(std::string_view kind);
    ~PublishSessionGuard();
    PublishSessionGuard(const PublishSessionGuard&) = delete;
    PublishSessionGuard& operator=(const PublishSessionGuard&) = delete;

private:
    std::string kind_;
};

class WorkspaceSessionGuard {
public:
    explicit WorkspaceSessionGuard(std::string_view kind);
    ~WorkspaceSessionGuard();
    WorkspaceSessionGuard(const WorkspaceSessionGuard&) = delete;
    WorkspaceSessionGuard& operator=(const WorkspaceSessionGuard&) = delete;

private:
    std::string kind_;
};

// The session filters' directives.
base::log::EnvFilter export_session_filter();
base::log::EnvFilter preview_session_filter();
base::log::EnvFilter publish_session_filter();
base::log::EnvFilter workspace_session_filter();

}  // namespace vnkn_serve
