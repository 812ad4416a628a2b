#pragma once
// The sparse writing of the configuration file: members at their defaults are left out, except
// `reveal_private_zones`, which is always written. The tables of the records write through these.

#include "base/json/writer.hpp"
#include "quillo_config/config.hpp"

namespace vnkn_serve::quillo {

void write_preview_section(base::json::Writer& w, const PreviewConfig& p);
void write_publish_section(base::json::Writer& w, const PublishConfig& p);
// {"sync_subdir"} when the folder is not blank, else {}.
void write_note_section(base::json::Writer& w, const QomxNoteConfig& n);
// The publish and note sections only when they hold something; `git` when given.
void write_config(base::json::Writer& w, const QuilloConfig& c);

}  // namespace vnkn_serve::quillo
