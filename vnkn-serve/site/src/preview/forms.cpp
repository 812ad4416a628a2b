/*
 * Ties the request's field names to the members of the preview forms, one record for each form
 * type. The std::type_identity argument carries no data and only selects the overload. Every
 * record is a function-local static, built once at the first call and handed out by reference, so
 * callers share it and it lives until the program ends.
 */
#include "preview/forms.hpp"

namespace vnkn_serve::preview {

// Has to stay in the form's own namespace, where argument-dependent lookup finds it through the
// template argument of std::type_identity. The listen field is the only one here not declared
// required.
const form::Record<PreviewStartForm>& form_record(std::type_identity<PreviewStartForm>) {
    static const form::Record<PreviewStartForm> r{"PreviewStartForm",
                                                  {
                                                      form::required<&PreviewStartForm::work_dir>("workDir"),
                                                      form::optional<&PreviewStartForm::listen>("listen"),
                                                  }};
    return r;
}

const form::Record<PreviewStopForm>& form_record(std::type_identity<PreviewStopForm>) {
    static const form::Record<PreviewStopForm> r{"PreviewStopForm",
                                                 {
                                                     form::required<&PreviewStopForm::work_dir>("workDir"),
                                                 }};
    return r;
}

const form::Record<PreviewExportForm>& form_record(std::type_identity<PreviewExportForm>) {
    static const form::Record<PreviewExportForm> r{"PreviewExportForm",
                                                   {
                                                       form::required<&PreviewExportForm::work_dir>("workDir"),
                                                   }};
    return r;
}

const form::Record<PreviewExportCancelForm>& form_record(std::type_identity<PreviewExportCancelForm>) {
    static const form::Record<PreviewExportCancelForm> r{
        "PreviewExportCancelForm",
        {
            form::required<&PreviewExportCancelForm::work_dir>("workDir"),
        }};
    return r;
}

}  // namespace vnkn_serve::preview
