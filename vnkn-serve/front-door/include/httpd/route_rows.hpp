#pragma once
// Route rows made from their handlers. A handler's signature names the form it reads and the
// answer it gives (answer.hpp); the row reads the form (a JSON body or the URL query), runs the
// handler, writes its answer, and documents exactly these types:
//
//   Answer<OkGitTag, ErrFs> git_tag(const Call&, GitTagForm);
//   rows.push_back(post<&git_tag>("/git/tag", "git_tag"));
//
// Rows run on the blocking pool unless marked `on_io`.

#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/form.hpp"
#include "httpd/answer.hpp"
#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

namespace rows_detail {

namespace form = base::json::form;

template <class T>
const form::ComponentDesc* component_of() {
    return &form::component<T>();
}

// The documented answers of the answer type R; `text` describes file bytes and streams.
template <class R>
struct Documented {
    // A record sent without an envelope.
    static std::vector<DocResponse> responses(std::string_view) { return {{200, {}, component_of<R>()}}; }
    static const form::ComponentDesc* event() { return nullptr; }
};

template <class OkT, class ErrT>
struct Documented<Answer<OkT, ErrT>> {
    static std::vector<DocResponse> responses(std::string_view text) {
        if constexpr (std::is_same_v<OkT, RawFile>) {
            return {{200, text}, {404, {}, component_of<ErrT>()}, {400, {}, component_of<ErrT>()}};
        } else {
            return {{200, {}, component_of<OkT>()}, {400, {}, component_of<ErrT>()}};
        }
    }
    static const form::ComponentDesc* event() { return nullptr; }
};

template <class Event>
struct Documented<Stream<Event>> {
    static std::vector<DocResponse> responses(std::string_view text) { return {{200, text}}; }
    static const form::ComponentDesc* event() {
        if constexpr (std::is_void_v<Event>) {
            return nullptr;
        } else {
            return component_of<Event>();
        }
    }
};

template <>
struct Documented<PlainText> {
    static std::vector<DocResponse> responses(std::string_view) { return {{200, {}, nullptr, "text/plain"}}; }
    static const form::ComponentDesc* event() { return nullptr; }
};

// What a handler reads and answers.
template <class>
struct Signature;
template <class R>
struct Signature<R (*)(const Call&)> {
    using Result = R;
    using Form = void;
};
template <class R, class F>
struct Signature<R (*)(const Call&, F)> {
    using Result = R;
    using Form = std::remove_cvref_t<F>;
};

base::http::Response refusal(form::FormRejection rejection);

template <class R>
Route make_row(Method method, std::string_view path, std::string_view name, Input input, RouteHandler handler,
               std::string_view text) {
    Route route{method, path, name, input, Exec::Blocking, std::move(handler), Documented<R>::responses(text)};
    route.event = Documented<R>::event();
    return route;
}

// The parameters named by the fields of a query record, with their texts in field order.
std::vector<DocParam> query_params(const form::RecordDesc& query, std::initializer_list<std::string_view> texts);

// The parameters named by the braces of a pattern ("{*rel}" names "rel"), texts in pattern order.
std::vector<DocParam> path_params(std::string_view pattern, std::initializer_list<std::string_view> texts);

}  // namespace rows_detail

// POST with a JSON body read into the handler's form.
template <auto Handler>
Route post(std::string_view path, std::string_view name, std::string_view text = {}) {
    using S = rows_detail::Signature<decltype(Handler)>;
    using F = typename S::Form;
    static_assert(!std::is_void_v<F>, "a POST row's handler takes its form");
    RouteHandler run = [](const Call& call) {
        auto form = base::json::form::read_body<F>(call.request.body);
        if (!form) return rows_detail::refusal(std::move(form.error()));
        return to_response(Handler(call, std::move(*form)));
    };
    Route route =
        rows_detail::make_row<typename S::Result>(Method::Post, path, name, Input::JsonBody, std::move(run), text);
    route.form_table = &form_record(std::type_identity<F>{});
    return route;
}

// GET without input.
template <auto Handler>
Route get(std::string_view path, std::string_view name, std::string_view text = {}) {
    using S = rows_detail::Signature<decltype(Handler)>;
    static_assert(std::is_void_v<typename S::Form>, "a GET row without input takes no form");
    RouteHandler run = [](const Call& call) { return to_response(Handler(call)); };
    return rows_detail::make_row<typename S::Result>(Method::Get, path, name, Input::None, std::move(run), text);
}

// GET with the URL query read into the handler's form; the query's fields are the parameters.
template <auto Handler>
Route get_query(std::string_view path, std::string_view name, std::string_view text,
                std::initializer_list<std::string_view> param_texts) {
    using S = rows_detail::Signature<decltype(Handler)>;
    using Q = typename S::Form;
    static_assert(!std::is_void_v<Q>, "a query row's handler takes its query record");
    RouteHandler run = [](const Call& call) {
        auto query = base::json::form::read_query<Q>(call.request.head.query());
        if (!query) return rows_detail::refusal(std::move(query.error()));
        return to_response(Handler(call, std::move(*query)));
    };
    Route route =
        rows_detail::make_row<typename S::Result>(Method::Get, path, name, Input::Query, std::move(run), text);
    const auto& table = form_record(std::type_identity<Q>{});
    route.form_table = &table;
    route.params = rows_detail::query_params(table, param_texts);
    return route;
}

// GET with segments of the path (`Call::params`); the braces of the pattern are the parameters.
template <auto Handler>
Route get_path(std::string_view path, std::string_view name, std::string_view text,
               std::initializer_list<std::string_view> param_texts) {
    using S = rows_detail::Signature<decltype(Handler)>;
    static_assert(std::is_void_v<typename S::Form>, "a path row's handler reads `Call::params`");
    RouteHandler run = [](const Call& call) { return to_response(Handler(call)); };
    Route route =
        rows_detail::make_row<typename S::Result>(Method::Get, path, name, Input::PathParams, std::move(run), text);
    route.params = rows_detail::path_params(path, param_texts);
    return route;
}

// A GET route with an answer of its own and no description (the description itself).
Route undocumented_get(std::string_view path, std::string_view name, RouteHandler handler);

// The row run on the I/O thread: quick work that never blocks.
Route on_io(Route route);

// The POST row with an answer tried first on the I/O thread: `AtOnce` reads the row's form and
// answers what it can without blocking (an optional of the handler's answer); when it answers
// nothing, or the body does not read as the form, the row's handler runs as the row says.
template <auto AtOnce>
Route answered_at_once(Route route) {
    using S = rows_detail::Signature<decltype(AtOnce)>;
    using F = typename S::Form;
    static_assert(!std::is_void_v<F>, "an answer at once reads the row's form");
    route.at_once = [](const Call& call) -> std::optional<base::http::Response> {
        auto form = base::json::form::read_body<F>(call.request.body);
        if (!form) return std::nullopt;
        auto answer = AtOnce(call, std::move(*form));
        if (!answer) return std::nullopt;
        return to_response(std::move(*answer));
    };
    return route;
}

// The row with its error answers documented under `status` instead of 400.
Route error_documented_as(Route route, unsigned status);

// Undocumented: served, but left out of the API description.
Route undocumented(Route route);

// The row of a long job, whose freed heap is handed back to the system after its answer.
Route long_job(Route route);

}  // namespace vnkn_serve::httpd
