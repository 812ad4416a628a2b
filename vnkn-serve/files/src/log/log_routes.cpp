/*
 * Exposes five log channels over HTTP, each as a live SSE stream and as a snapshot of its lines.
 * The handlers hold no state: each reaches its channel's hub through HUB() and lets the hub do the
 * work. log_routes() binds these handlers to their paths and names.
 */
#include "log/log_routes.hpp"

#include "envelopes/bare_records.hpp"
#include "httpd/app_state.hpp"
#include "httpd/route_rows.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace vnkn_serve::httpd {

namespace {

// The channel's lines, oldest first, without an envelope.
OutputLogSnapshotOut snapshot_of(const LogHub& hub) { return {hub.snapshot_lines()}; }

// The keep-alive setting comes from the app state, so the streams of all the channels share one
// value.
Stream<> workspace_log_sse(const Call& c) { return {workspace_log::HUB().sse_stream(c.state.sse_keep_alive)}; }
// The call is unused: the hub is picked by the route alone, so the answer does not depend on a
// work dir or other request data.
OutputLogSnapshotOut workspace_log_snapshot(const Call&) { return snapshot_of(workspace_log::HUB()); }
Stream<> preview_log_sse(const Call& c) { return {preview_log::HUB().sse_stream(c.state.sse_keep_alive)}; }
OutputLogSnapshotOut preview_log_snapshot(const Call&) { return snapshot_of(preview_log::HUB()); }
Stream<> export_log_sse(const Call& c) { return {export_log::HUB().sse_stream(c.state.sse_keep_alive)}; }
OutputLogSnapshotOut export_log_snapshot(const Call&) { return snapshot_of(export_log::HUB()); }
Stream<> git_log_sse(const Call& c) { return {git_log::HUB().sse_stream(c.state.sse_keep_alive)}; }
OutputLogSnapshotOut git_log_snapshot(const Call&) { return snapshot_of(git_log::HUB()); }
Stream<> publish_log_sse(const Call& c) { return {publish_log::HUB().sse_stream(c.state.sse_keep_alive)}; }
OutputLogSnapshotOut publish_log_snapshot(const Call&) { return snapshot_of(publish_log::HUB()); }

}  // namespace

// Every row is wrapped in on_io, and a new channel should follow suit. It needs a stream and a
// snapshot handler above and a row for each here; the stream rows also carry a description, the
// snapshot rows none.
std::vector<Route> log_routes() {
    return {
        on_io(get<&workspace_log_sse>("/workspace/log/sse", "workspace_log_sse", "SSE stream of workspace log lines")),
        on_io(get<&workspace_log_snapshot>("/workspace/log/snapshot", "workspace_log_snapshot")),
        on_io(get<&preview_log_sse>("/preview/log/sse", "preview_log_sse", "SSE stream of preview log lines")),
        on_io(get<&preview_log_snapshot>("/preview/log/snapshot", "preview_log_snapshot")),
        on_io(get<&export_log_sse>("/export/log/sse", "export_log_sse", "SSE stream of export log lines")),
        on_io(get<&export_log_snapshot>("/export/log/snapshot", "export_log_snapshot")),
        on_io(get<&git_log_sse>("/git/log/sse", "git_log_sse", "SSE stream of git log lines")),
        on_io(get<&git_log_snapshot>("/git/log/snapshot", "git_log_snapshot")),
        on_io(get<&publish_log_sse>("/publish/log/sse", "publish_log_sse", "SSE stream of publish log lines")),
        on_io(get<&publish_log_snapshot>("/publish/log/snapshot", "publish_log_snapshot")),
    };
}

}  // namespace vnkn_serve::httpd
