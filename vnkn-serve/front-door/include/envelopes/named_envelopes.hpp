#pragma once
// The envelopes of the API, each declared once by its name and what its `data` or `error`
// holds: the generic forms and the error envelopes every subsystem shares here, the success
// envelopes of a subsystem in its own envelopes.hpp. Their tables give the component schemas; the bytes on the wire come from the writers
// of envelopes.hpp, which write the same members in the same order.
//
//   using OkGitTag = Ok<"OkGitTag", git::GitTagOut>;   // {"ok":true,"data":GitTagOut}
//   using ErrFs = Err<"ErrFs", fs::FsError>;            // {"ok":false,"error":FsError}

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "base/json/form.hpp"
#include "envelopes/workspace_error.hpp"
#include "quillo_utils/error_record.hpp"
#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::httpd {

// A success envelope: {"ok":true,"data":…}.
template <RecordName Name, class Data>
struct Ok {
    bool ok = true;
    Data data{};
};

// An error envelope: {"ok":false,"error":…}.
template <RecordName Name, class Error>
struct Err {
    using error_type = Error;
    bool ok = false;
    Error error{};
};

// The empty success envelope: {"ok":true}.
struct OkEmpty {
    bool ok = true;
};

template <RecordName Name, class Data>
const base::json::form::Record<Ok<Name, Data>>& form_record(std::type_identity<Ok<Name, Data>>) {
    namespace form = base::json::form;
    using E = Ok<Name, Data>;
    static const form::Record<E> record{Name.view(),
                                        {
                                            form::required<&E::ok>("ok"),
                                            form::required<&E::data>("data"),
                                        }};
    return record;
}

template <RecordName Name, class Error>
const base::json::form::Record<Err<Name, Error>>& form_record(std::type_identity<Err<Name, Error>>) {
    namespace form = base::json::form;
    using E = Err<Name, Error>;
    static const form::Record<E> record{Name.view(),
                                        {
                                            form::required<&E::ok>("ok"),
                                            form::required<&E::error>("error"),
                                        }};
    return record;
}

const base::json::form::Record<OkEmpty>& form_record(std::type_identity<OkEmpty>);

using ErrFs = Err<"ErrFs", fs::FsError>;
using ErrWorkspace = Err<"ErrWorkspace", workspace::WorkspaceError>;

}  // namespace vnkn_serve::httpd
