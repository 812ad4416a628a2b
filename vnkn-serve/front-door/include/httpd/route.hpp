#pragma once
// One HTTP route: what it reads, where it runs, its handler and what the API description says of
// it. Each subsystem makes its rows beside its handlers (route_rows.hpp); the registrar above them
// joins them into the one table (routes.hpp) that the router mounts and the description is written
// from. Paths are relative to "/api"; "{name}" matches one segment, "{*name}" the rest of the path.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http/message.hpp"
#include "base/json/form.hpp"

namespace vnkn_serve::httpd {

// What the service keeps for the handlers (app_state.hpp); a handler that reads it includes that.
struct AppState;

enum class Method { Get, Post };

// What a route reads from the request before its handler runs.
enum class Input {
    None,        // nothing
    JsonBody,    // a JSON body read into `Route::form`
    Query,       // the URL query read into `Route::form`
    PathParams,  // segments of the path
};

// Where a handler runs: on the I/O thread (quick, never blocks) or on the runtime's waiting pool,
// where it may block and wait for tasks.
enum class Exec { Io, Blocking };

// One documented answer of a route.
struct DocResponse {
    unsigned status;
    // The text of an answer documented without content; empty for the others.
    std::string_view description;
    // The record of its "application/json" content; null for an answer without content.
    const base::json::form::ComponentDesc* schema = nullptr;
    // The media type of content documented as an inline string (the ping route's text).
    std::string_view text_content = {};
};

// One documented query or path parameter, always a required string.
struct DocParam {
    std::string_view name;
    std::string_view in;  // "query" or "path"
    std::string_view description;
};

// Registers a function run once, on an I/O thread, when the client goes away before the answer
// is sent.
using GoneWatch = std::function<void(std::function<void()>)>;

// The request as a handler sees it.
struct Call {
    const AppState& state;
    const base::http::Request& request;
    // Path parameters by name, still percent-encoded as sent.
    std::vector<std::pair<std::string_view, std::string_view>> params;
    // Set for handlers on the waiting pool; empty otherwise.
    GoneWatch on_gone{};
    // Runs further units of work on the blocking pool, for work that outlives the answer or runs
    // beside the handler.
    std::function<void(std::function<void()>)> run_blocking{};
};

using RouteHandler = std::function<base::http::Response(const Call&)>;
// An answer given on the I/O thread without blocking when one is at hand; none otherwise.
using AtOnceHandler = std::function<std::optional<base::http::Response>(const Call&)>;

// One row of the table, made by the builders of route_rows.hpp from its handler's signature.
struct Route {
    Method method;
    std::string_view path;
    std::string_view name;  // the handler's name
    Input input;
    Exec exec;
    RouteHandler handler;
    std::vector<DocResponse> responses;
    bool documented = true;  // listed in the API description
    // The table of the request form or query; null when the route reads none.
    const base::json::form::RecordDesc* form_table = nullptr;
    std::vector<DocParam> params = {};
    // The record each event of a stream carries; null for other routes.
    const base::json::form::ComponentDesc* event = nullptr;
    // A rare job far larger than the usual work (an export, a push, a theme install): once it has
    // answered, the heap it freed goes back to the system instead of staying with the service.
    bool releases_heap = false;
    // Tried first on the I/O thread (a row that reads a form is given it there too): what it
    // answers is the answer, and `handler` runs only when it answers nothing. Null for most rows.
    AtOnceHandler at_once = {};
};

}  // namespace vnkn_serve::httpd
