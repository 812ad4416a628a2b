/*
 * Turns the JSON text of a batch answer into `BatchResp` and looks objects up in it. The tables
 * tie JSON names to struct members; the `std::type_identity` argument picks the overload by record
 * type. `read_batch` reads the text through them, then checks the header maps, which the tables
 * leave as free JSON. Callers pass its result to `find_object` before they look at actions or
 * errors.
 */
#include "lfs_batch.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "base/json/form.hpp"

namespace vnkn_serve::git::lfs {

namespace form = base::json::form;

const form::Record<BatchErr>& form_record(std::type_identity<BatchErr>) {
    static const form::Record<BatchErr> r{"BatchErr",
                                          {
                                              form::required<&BatchErr::code>("code"),
                                              form::required<&BatchErr::message>("message"),
                                          }};
    return r;
}
const form::Record<BatchAction>& form_record(std::type_identity<BatchAction>) {
    static const form::Record<BatchAction> r{"BatchAction",
                                             {
                                                 form::required<&BatchAction::href>("href"),
                                                 form::defaulted<&BatchAction::header>("header"),
                                             }};
    return r;
}
// An answer names just the actions it wants: `upload_one` skips an absent upload or verify, while
// `download_one` fails without a download.
const form::Record<BatchActions>& form_record(std::type_identity<BatchActions>) {
    static const form::Record<BatchActions> r{"BatchActions",
                                              {
                                                  form::optional<&BatchActions::upload>("upload"),
                                                  form::optional<&BatchActions::download>("download"),
                                                  form::optional<&BatchActions::verify>("verify"),
                                              }};
    return r;
}
// `oid` is required because `find_object` matches on it; actions and error may both be missing.
const form::Record<BatchObjOut>& form_record(std::type_identity<BatchObjOut>) {
    static const form::Record<BatchObjOut> r{"BatchObjOut",
                                             {
                                                 form::required<&BatchObjOut::oid>("oid"),
                                                 form::optional<&BatchObjOut::actions>("actions"),
                                                 form::optional<&BatchObjOut::error>("error"),
                                             }};
    return r;
}
const form::Record<BatchResp>& form_record(std::type_identity<BatchResp>) {
    static const form::Record<BatchResp> r{"BatchResp",
                                           {
                                               form::defaulted<&BatchResp::objects>("objects"),
                                           }};
    return r;
}

std::expected<BatchResp, std::string> read_batch(std::string_view body) {
    auto resp = form::read<BatchResp>(body);
    if (!resp) return std::unexpected(form::failure_text(body, resp.error()));
    for (const auto& obj : resp->objects) {
        if (!obj.actions) continue;
        // Pointers to the optionals, so the loop copies no action.
        for (const auto* action : {&obj.actions->upload, &obj.actions->download, &obj.actions->verify}) {
            if (!*action) continue;
            const auto& header = (*action)->header;
            // `add_action_headers` calls `as_object` and `as_string` without a test of its own, so
            // both kinds are settled here.
            if (!header.is_object()) return std::unexpected("header: invalid type, expected a map of header values");
            // A header `X-Size` holding the number 5 fails the whole answer with the text: invalid
            // header value for `X-Size`.
            for (const auto& [name, value] : header.as_object())
                if (!value.is_string()) return std::unexpected(fmt::format("invalid header value for `{}`", name));
        }
    }
    return std::move(*resp);
}

// Returns a pointer into `resp`, valid while its object list lives unchanged; of duplicate ids the
// first wins.
const BatchObjOut* find_object(const BatchResp& resp, std::string_view oid) {
    for (const auto& obj : resp.objects)
        if (obj.oid == oid) return &obj;
    return nullptr;
}

}  // namespace vnkn_serve::git::lfs
