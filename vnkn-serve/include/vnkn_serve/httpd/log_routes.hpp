/*
 * Declares the handlers in pairs, one stream and one snapshot for each channel. They all take the
 * call by const reference and return a response by value, so the compiler won't notice two of them
 * swapped.
 */
#pragma once
// Snapshot and event-stream routes of the five log channels.

#include <chrono>

#include "vnkn_serve/httpd/route_table.hpp"

namespace vnkn_serve::httpd {

base::http::Response workspace_log_sse(const Call&);
base::http::Response workspace_log_snapshot(const Call&);
base::http::Response preview_log_sse(const Call&);
base::http::Response preview_log_snapshot(const Call&);
base::http::Response export_log_sse(const Call&);
base::http::Response export_log_snapshot(const Call&);
base::http::Response git_log_sse(const Call&);
base::http::Response git_log_snapshot(const Call&);
base::http::Response publish_log_sse(const Call&);
base::http::Response publish_log_snapshot(const Call&);

}  // namespace vnkn_serve::httpd
