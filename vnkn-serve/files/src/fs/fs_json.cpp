/*
 * Ties the members of the file answers to their JSON keys, snake_case in C++ and camelCase for the
 * client. Each overload is chosen by its `std::type_identity` argument and returns a table built
 * once and kept until the program ends. The order of the rows shows in the output, so a new member
 * goes where its key should appear.
 */
#include "vnkn_serve/fs/json.hpp"

namespace vnkn_serve::fs {

namespace form = base::json::form;

// Used in two ways: as the whole answer of create and rename, and as the element of a listing's
// `entries`.
const form::Record<DirEntryOut>& form_record(std::type_identity<DirEntryOut>) {
    static const form::Record<DirEntryOut> r{"DirEntryOut",
                                             {
                                                 form::required<&DirEntryOut::name>("name"),
                                                 form::required<&DirEntryOut::path>("path"),
                                                 form::required<&DirEntryOut::is_dir>("isDir"),
                                             }};
    return r;
}

// `entries` is a vector of `DirEntryOut`, so a change to the table above also changes the rows of
// a listing.
const form::Record<ListDirOut>& form_record(std::type_identity<ListDirOut>) {
    static const form::Record<ListDirOut> r{"ListDirOut",
                                            {
                                                form::required<&ListDirOut::path>("path"),
                                                form::required<&ListDirOut::entries>("entries"),
                                            }};
    return r;
}

// Shared by read and write, so a write answers the stored text in the form a read gives it.
const form::Record<FileContentOut>& form_record(std::type_identity<FileContentOut>) {
    static const form::Record<FileContentOut> r{"FileContentOut",
                                                {
                                                    form::required<&FileContentOut::path>("path"),
                                                    form::required<&FileContentOut::content>("content"),
                                                }};
    return r;
}

// `mtimeMs` is a plain number with 0 for an unknown time, so a client has to take 0 as no time,
// not as 1970.
const form::Record<FileStatOut>& form_record(std::type_identity<FileStatOut>) {
    static const form::Record<FileStatOut> r{"FileStatOut",
                                             {
                                                 form::required<&FileStatOut::path>("path"),
                                                 form::required<&FileStatOut::is_dir>("isDir"),
                                                 form::required<&FileStatOut::mtime_ms>("mtimeMs"),
                                                 form::required<&FileStatOut::size>("size"),
                                             }};
    return r;
}

// `id` is plain text and cannot show where it came from; `hasExplicitId` tells whether the note
// declares it itself.
const form::Record<FileMetaOut>& form_record(std::type_identity<FileMetaOut>) {
    static const form::Record<FileMetaOut> r{"FileMetaOut",
                                             {
                                                 form::required<&FileMetaOut::id>("id"),
                                                 form::required<&FileMetaOut::title>("title"),
                                                 form::required<&FileMetaOut::summary>("summary"),
                                                 form::required<&FileMetaOut::tags>("tags"),
                                                 form::required<&FileMetaOut::has_explicit_id>("hasExplicitId")
                                                     .describe("frontmatter 是否显式声明 `id`（无则禁止 lumora 发布）"),
                                             }};
    return r;
}

}  // namespace vnkn_serve::fs
