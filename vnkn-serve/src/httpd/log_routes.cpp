/*
 * Serves the log channels, each through a pair of routes: one streams the channel over SSE, the
 * other returns the lines it holds now. Both routes of a pair read the same hub, and nothing is
 * stored here. A handler only picks its hub, so a new channel needs its own pair.
 */
#include "vnkn_serve/httpd/log_routes.hpp"

#include "vnkn_serve/httpd/bare_records.hpp"
#include "vnkn_serve/httpd/envelopes.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace vnkn_serve::httpd {

using base::http::Response;

namespace {

// The channel's lines, oldest first, without an envelope.
Response snapshot_of(const LogHub& hub) { return bare(OutputLogSnapshotOut{hub.snapshot_lines()}); }

}  // namespace

// The stream takes its keep-alive setting from the server state in the call; the snapshots need
// nothing from the call and leave it unnamed.
Response workspace_log_sse(const Call& c) { return workspace_log::HUB().sse_stream(c.state.sse_keep_alive); }
Response workspace_log_snapshot(const Call&) { return snapshot_of(workspace_log::HUB()); }
Response preview_log_sse(const Call& c) { return preview_log::HUB().sse_stream(c.state.sse_keep_alive); }
Response preview_log_snapshot(const Call&) { return snapshot_of(preview_log::HUB()); }
Response export_log_sse(const Call& c) { return export_log::HUB().sse_stream(c.state.sse_keep_alive); }
Response export_log_snapshot(const Call&) { return snapshot_of(export_log::HUB()); }
Response git_log_sse(const Call& c) { return git_log::HUB().sse_stream(c.state.sse_keep_alive); }
Response git_log_snapshot(const Call&) { return snapshot_of(git_log::HUB()); }
Response publish_log_sse(const Call& c) { return publish_log::HUB().sse_stream(c.state.sse_keep_alive); }
Response publish_log_snapshot(const Call&) { return snapshot_of(publish_log::HUB()); }

}  // namespace vnkn_serve::httpd
