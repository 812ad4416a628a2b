/*
 * Ties the members of each file-route request to the keys the client sends. The
 * `std::type_identity` argument carries no data and only selects the overload for a form type.
 * Each table is a function-local static: built on the first call, with the language keeping two
 * threads from building it at once, and returned by reference, which stays valid until the program
 * ends. Renaming a key here changes the interface, whatever the C++ member is called.
 */
#include "fs/fs_forms.hpp"

namespace vnkn_serve::httpd {

// `path` is defaulted here, unlike in the read, stat and delete forms, so a listing can be asked
// for with `workDir` alone.
const form::Record<ListDirForm>& form_record(std::type_identity<ListDirForm>) {
    static const form::Record<ListDirForm> r{"ListDirForm",
                                             {
                                                 form::required<&ListDirForm::work_dir>("workDir"),
                                                 form::defaulted<&ListDirForm::path>("path"),
                                             }};
    return r;
}

const form::Record<ReadFileForm>& form_record(std::type_identity<ReadFileForm>) {
    static const form::Record<ReadFileForm> r{"ReadFileForm",
                                              {
                                                  form::required<&ReadFileForm::work_dir>("workDir"),
                                                  form::required<&ReadFileForm::path>("path"),
                                              }};
    return r;
}

const form::Record<WriteFileForm>& form_record(std::type_identity<WriteFileForm>) {
    // `content` is required, so emptying a file takes an explicit empty text.
    // `maintainFrontmatter` may be left out; `fs_write` then uses false.
    static const form::Record<WriteFileForm> r{
        "WriteFileForm",
        {
            form::required<&WriteFileForm::work_dir>("workDir"),
            form::required<&WriteFileForm::path>("path"),
            form::required<&WriteFileForm::content>("content"),
            form::defaulted<&WriteFileForm::maintain_frontmatter>("maintainFrontmatter")
                .describe("`.md` 时是否按编辑器保存维护 frontmatter。缺省 false：原样落盘（同步等）。"),
        }};
    return r;
}

const form::Record<CreateItemForm>& form_record(std::type_identity<CreateItemForm>) {
    // `isDir` has no default: the client has to say which kind of entry `create_item` makes.
    static const form::Record<CreateItemForm> r{"CreateItemForm",
                                                {
                                                    form::required<&CreateItemForm::work_dir>("workDir"),
                                                    form::required<&CreateItemForm::path>("path"),
                                                    form::required<&CreateItemForm::is_dir>("isDir"),
                                                }};
    return r;
}

const form::Record<RenameItemForm>& form_record(std::type_identity<RenameItemForm>) {
    // Both paths are relative to `workDir`, so a rename within a folder repeats the folder:
    // `notes/a.md` to `notes/b.md`.
    static const form::Record<RenameItemForm> r{"RenameItemForm",
                                                {
                                                    form::required<&RenameItemForm::work_dir>("workDir"),
                                                    form::required<&RenameItemForm::from>("from"),
                                                    form::required<&RenameItemForm::to>("to"),
                                                }};
    return r;
}

const form::Record<DeleteItemForm>& form_record(std::type_identity<DeleteItemForm>) {
    // `path` is required, so a request that forgets it fails as a form and never reaches
    // `delete_item`.
    static const form::Record<DeleteItemForm> r{"DeleteItemForm",
                                                {
                                                    form::required<&DeleteItemForm::work_dir>("workDir"),
                                                    form::required<&DeleteItemForm::path>("path"),
                                                }};
    return r;
}

// Serves both `fs_stat` and `fs_file_meta`; a change here alters the two routes together.
const form::Record<StatForm>& form_record(std::type_identity<StatForm>) {
    static const form::Record<StatForm> r{"StatForm",
                                          {
                                              form::required<&StatForm::work_dir>("workDir"),
                                              form::required<&StatForm::path>("path"),
                                          }};
    return r;
}

// Read from the query string of `/fs/raw`; `ws_content` takes the same two values from its URL
// path instead.
const form::Record<RawFileQuery>& form_record(std::type_identity<RawFileQuery>) {
    static const form::Record<RawFileQuery> r{"RawFileQuery",
                                              {
                                                  form::required<&RawFileQuery::work_dir>("workDir"),
                                                  form::required<&RawFileQuery::path>("path"),
                                              }};
    return r;
}

}  // namespace vnkn_serve::httpd
