#pragma once
// The handlers of the git routes: each reads its form, calls one git operation with the form's
// fields unchanged and answers its record in the success envelope, or ErrFs with the
// operation's error. The route table runs them all on the blocking pool.

#include "base/http/message.hpp"
#include "vnkn_serve/httpd/route_table.hpp"

namespace vnkn_serve::httpd {

base::http::Response git_status(const Call& call);
base::http::Response git_status_detail(const Call& call);
base::http::Response git_stage(const Call& call);
base::http::Response git_unstage(const Call& call);
base::http::Response git_discard(const Call& call);
base::http::Response git_ignore_preview(const Call& call);
base::http::Response git_ignore(const Call& call);
base::http::Response git_commit(const Call& call);
base::http::Response git_init(const Call& call);
base::http::Response git_diff(const Call& call);
base::http::Response git_history(const Call& call);
base::http::Response git_revision_diff(const Call& call);
base::http::Response git_revision_seek(const Call& call);
base::http::Response git_conflict_read(const Call& call);
base::http::Response git_conflict_resolve(const Call& call);
base::http::Response git_revision_export(const Call& call);
base::http::Response git_revision_export_file(const Call& call);
base::http::Response git_revision_restore(const Call& call);
base::http::Response git_revision_restore_file(const Call& call);
base::http::Response git_tag(const Call& call);
base::http::Response git_clone(const Call& call);
base::http::Response git_clone_cancel(const Call& call);
base::http::Response git_sync(const Call& call);
base::http::Response git_fetch(const Call& call);
base::http::Response git_sync_status(const Call& call);

}  // namespace vnkn_serve::httpd
