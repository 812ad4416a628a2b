#pragma once
// The git records as JSON objects, keys in wire order; optional members without a value are left out.

#include "base/json/writer.hpp"
#include "vnkn_serve/git/records.hpp"

namespace vnkn_serve::git {

void write_json(base::json::Writer& w, const GitStatusOut& r);
void write_json(base::json::Writer& w, const GitFileChange& r);
void write_json(base::json::Writer& w, const GitStatusDetailOut& r);
void write_json(base::json::Writer& w, const GitTagOut& r);
void write_json(base::json::Writer& w, const GitConflictReadOut& r);
void write_json(base::json::Writer& w, const GitIgnorePreviewOut& r);
void write_json(base::json::Writer& w, const GitDiffOut& r);
void write_json(base::json::Writer& w, const RevItem& r);
void write_json(base::json::Writer& w, const GitHistoryOut& r);
void write_json(base::json::Writer& w, const GitRevisionDiffOut& r);
void write_json(base::json::Writer& w, const GitRevisionSeekOut& r);
void write_json(base::json::Writer& w, const GitRevisionExportOut& r);
void write_json(base::json::Writer& w, const GitRevisionExportFileOut& r);
void write_json(base::json::Writer& w, const GitSyncOut& r);
void write_json(base::json::Writer& w, const GitSyncStatusOut& r);

}  // namespace vnkn_serve::git
