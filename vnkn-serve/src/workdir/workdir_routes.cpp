/*
 * Answers two work-dir requests by reading each body into its form through the table form_record
 * returns, calling the workdir code, and sending back its data or a 400 envelope with its error.
 */
#include "vnkn_serve/httpd/workdir_routes.hpp"

#include "vnkn_serve/httpd/envelopes.hpp"
#include "vnkn_serve/workdir/init.hpp"
#include "vnkn_serve/workdir/resolve.hpp"

namespace vnkn_serve::httpd {

namespace form = base::json::form;

const form::Record<ResolveWorkDirForm>& form_record(std::type_identity<ResolveWorkDirForm>) {
    // Built once, at the first call, and shared by the later ones, so the returned reference stays
    // valid.
    static const form::Record<ResolveWorkDirForm> r{"ResolveWorkDirForm",
                                                    {form::required<&ResolveWorkDirForm::path>("path")}};
    return r;
}

const form::Record<WorkdirInitForm>& form_record(std::type_identity<WorkdirInitForm>) {
    static const form::Record<WorkdirInitForm> r{"WorkdirInitForm", {
        form::required<&WorkdirInitForm::work_dir>("workDir"),
        form::optional<&WorkdirInitForm::theme>("theme"),
    }};
    return r;
}

base::http::Response resolve_workdir(const Call& call) {
    return with_form<ResolveWorkDirForm>(call, [](ResolveWorkDirForm f) {
        auto resolved = workdir::resolve_work_dir(f.path);
        if (!resolved) return envelope(400, false, "error", resolved.error());
        return ok_data(*resolved);
    });
}

base::http::Response workdir_init(const Call& call) {
    return with_form<WorkdirInitForm>(call, [](WorkdirInitForm f) {
        // Only an unset theme becomes "paper"; an empty string is passed on as it is.
        const std::string theme = f.theme.value_or("paper");
        auto done = workdir::init::run_init(f.work_dir, theme);
        // The error chain becomes one message under a fixed code, whereas resolve_workdir sends
        // its error unchanged.
        if (!done) return envelope(400, false, "error", workdir::init::WorkdirInitErr{"workdir_init", done.error().display_chain()});
        return ok_empty();
    });
}

}  // namespace vnkn_serve::httpd
