/*
 * Exposes work-dir lookup and site initialization as two POST routes. Each handler receives a form
 * described by its form_record table, calls the workdir code and returns an Answer, which turns
 * the outcome into a success or error envelope.
 */
#include "workdir/workdir_routes.hpp"

#include "httpd/app_state.hpp"
#include "httpd/route_rows.hpp"
#include "workdir/envelopes.hpp"

namespace vnkn_serve::httpd {

namespace form = base::json::form;

const form::Record<ResolveWorkDirForm>& form_record(std::type_identity<ResolveWorkDirForm>) {
    static const form::Record<ResolveWorkDirForm> r{"ResolveWorkDirForm",
                                                    {form::required<&ResolveWorkDirForm::path>("path")}};
    return r;
}

const form::Record<WorkdirInitForm>& form_record(std::type_identity<WorkdirInitForm>) {
    static const form::Record<WorkdirInitForm> r{"WorkdirInitForm",
                                                 {
                                                     form::required<&WorkdirInitForm::work_dir>("workDir"),
                                                     form::optional<&WorkdirInitForm::theme>("theme"),
                                                 }};
    return r;
}

namespace {

// The expected value converts straight into the Answer: success becomes 200, failure the error
// envelope with the default 400.
Answer<AppResponseResolve, AppResponseErr> resolve_workdir(const Call&, ResolveWorkDirForm f) {
    return workdir::resolve_work_dir(f.path);
}

Answer<OkEmpty, AppResponseInitErr> workdir_init(const Call& call, WorkdirInitForm f) {
    // The default applies only when `theme` is absent; an empty string that was sent is passed on
    // as it is.
    const std::string theme = f.theme.value_or("paper");
    auto done = workdir::init::run_init(f.work_dir, theme, call.state.serve_args->asset_cdn);
    // The whole chain of causes is folded into the message, under one fixed code.
    if (!done) return workdir::init::WorkdirInitErr{"workdir_init", done.error().display_chain()};
    return OkEmpty{};
}

}  // namespace

std::vector<Route> workdir_routes() {
    return {
        post<&resolve_workdir>("/workdir/resolve", "resolve_workdir"),
        long_job(post<&workdir_init>("/workdir/init", "workdir_init")),
    };
}

}  // namespace vnkn_serve::httpd
