/*
 * Builds and sends the REST requests of a push. An endpoint is made once from the credentials and
 * handed to each call. The three reset calls share one path and differ only in a small table of
 * method, path and message templates; the document post goes to the sender directly, since it
 * expects another status and names the page in its errors. Responses come back through that one
 * sender, so the code after it sees only redacted bodies. No state is kept between calls.
 */
#include "api.hpp"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "base/http/client.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "base/urlencode/urlencode.hpp"
#include "redact.hpp"

namespace vnkp_algolia::api {

namespace {

constexpr std::string_view kTarget = "vnkp_algolia::api";
constexpr std::chrono::milliseconds kRequestTimeout{5000};

// One exchange with a client of its own. The answer's body comes back with the credentials
// redacted, since every caller logs it or puts it into an error.
base::Result<base::http::ClientResponse> send(const Endpoint& endpoint, std::string method, std::string url,
                                              std::optional<std::string> json_body) {
    base::http::ClientRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.set("X-Algolia-Application-Id", endpoint.credentials.app_id);
    request.headers.set("X-Algolia-API-Key", endpoint.credentials.admin_key);
    // An absent body, as in the clear call, sends no Content-Type. An empty string is still a body
    // here, so callers must pass nullopt to send none.
    if (json_body) {
        request.headers.set("Content-Type", "application/json");
        request.body = std::move(*json_body);
    }
    request.connect_timeout = kRequestTimeout;
    request.timeout = kRequestTimeout;
    // A 3xx answer therefore reaches the caller as an ordinary response and fails its status
    // check, as neither 200 nor 201.
    request.follow_redirects = false;
    base::http::Client client;
    auto response = client.fetch(request);
    // The body is first made valid UTF-8 and then redacted, so the result can go into log lines
    // and error texts. A transport error passes through untouched; the callers add its context.
    if (response) {
        response->body =
            redact::redact_secrets(base::text::from_utf8_lossy(response->body), endpoint.credentials.admin_key);
    }
    return response;
}

// One call of the reset: on 200 `done` is logged with the body; no answer is `transport` over the
// transport error, another status `failed` with the body.
struct ResetCall {
    std::string_view method;
    std::string_view path;
    std::string_view transport;
    std::string_view done;
    std::string_view failed;
};

// The templates are runtime format strings, so the compiler does not check them: `transport` gets
// the index name, `failed` the index name and then the body, `done` the body alone. A placeholder
// beyond those arguments makes fmt throw.
base::Result<void> reset_call(const Endpoint& endpoint, std::string_view index_name, const ResetCall& call,
                              std::optional<std::string> body) {
    auto response =
        send(endpoint, std::string(call.method), index_url(endpoint, index_name, call.path), std::move(body));
    if (!response)
        return std::unexpected(
            std::move(response.error()).context(fmt::format(fmt::runtime(call.transport), index_name)));
    if (response->status != 200) {
        return base::err::fail(fmt::format(fmt::runtime(call.failed), index_name, response->body));
    }
    // The finished text is passed as an argument to "{}", because a JSON body holds braces that
    // would be read as placeholders in a format string.
    base::log::info(kTarget, "{}", fmt::format(fmt::runtime(call.done), response->body));
    return {};
}

void write_list(base::json::Writer& w, std::string_view key, std::initializer_list<std::string_view> items) {
    w.key(key).begin_array();
    for (auto item : items) w.string(item);
    w.end_array();
}

}  // namespace

Endpoint endpoint(types::AlgoliaCredentials credentials) {
    std::string base;
    if (const char* set = std::getenv(kBaseUrlVariable); set && *set) {
        base = set;
    } else {
        // The id goes into the host name unencoded, so it must have passed is_valid_app_id, as it
        // has when it comes from resolve_credentials.
        base = "https://" + credentials.app_id + ".algolia.net";
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    return {std::move(base), std::move(credentials)};
}

// `rest` is appended as it stands, so it must start with "/" and be encoded already. An index
// named "a/b" becomes "a%2Fb" and cannot add a path segment.
std::string index_url(const Endpoint& endpoint, std::string_view index_name, std::string_view rest) {
    return endpoint.base_url + "/1/indexes/" + base::urlencode::urlencode_strict(index_name) + std::string(rest);
}

std::string settings_body(const std::vector<std::string>& languages) {
    std::string out;
    base::json::Writer w(out);
    const auto write_languages = [&](std::string_view key) {
        w.key(key).begin_array();
        for (const auto& code : languages) w.string(code);
        w.end_array();
    };
    w.begin_object();
    // All records cut from one page carry the same link, so together with `distinct` a search
    // shows a page once, however many of its pieces match.
    w.key("attributeForDistinct").string("link");
    // Filters on site and channel, such as those of delete_by, work only on attributes declared
    // for faceting; filterOnly leaves out the facet counts, which cost index size.
    write_list(w, "attributesForFaceting", {"filterOnly(channel)", "filterOnly(site)"});
    write_list(w, "attributesToSnippet", {"content:30", "title:100"});
    w.key("distinct").boolean(true);
    write_languages("indexLanguages");
    write_languages("queryLanguages");
    // Earlier attributes rank higher, so a match in the title beats one in the content.
    // "unordered" makes the position of the word within the attribute irrelevant.
    write_list(w, "searchableAttributes", {"unordered(title)", "unordered(content)"});
    w.key("separatorsToIndex").string("-, _");
    w.end_object();
    return out;
}

base::Result<void> clear_index(const Endpoint& endpoint, std::string_view index_name) {
    static constexpr ResetCall call{"POST", "/clear", "clear index: {}", "Clear all data finished, response: {}",
                                    "failed to clear index {}: {}"};
    return reset_call(endpoint, index_name, call, std::nullopt);
}

// An empty filter is not caught here; reset_index uses clear_index for that case.
base::Result<void> delete_by(const Endpoint& endpoint, std::string_view index_name, std::string_view filters) {
    static constexpr ResetCall call{"POST", "/deleteByQuery", "deleteByQuery index: {}",
                                    "Clear scoped data finished, response: {}", "failed to deleteByQuery index {}: {}"};
    std::string body;
    base::json::Writer w(body);
    w.begin_object().key("filters").string(filters).end_object();
    return reset_call(endpoint, index_name, call, std::move(body));
}

base::Result<void> init_index_settings(const Endpoint& endpoint, std::string_view index_name,
                                       const std::vector<std::string>& languages) {
    static constexpr ResetCall call{"PUT", "/settings", "init index settings: {}",
                                    "Reset settings finished, response: {}", "failed to set index settings for {}: {}"};
    return reset_call(endpoint, index_name, call, settings_body(languages));
}

base::Result<void> post_index_doc(const Endpoint& endpoint, std::string_view index_name, const types::IndexDoc& doc) {
    base::log::debug(kTarget, "Post: {}", doc.debug_text());
    std::string url = index_url(endpoint, index_name);
    auto response = send(endpoint, "POST", url, doc.to_json());
    if (!response) {
        return std::unexpected(
            std::move(response.error()).context(fmt::format("post index doc, page: {}, algolia: {}", doc.link, url)));
    }
    // Adding a record answers 201 where the reset calls answer 200, so this call cannot go through
    // reset_call.
    if (response->status != 201) {
        return base::err::fail(
            fmt::format("failed to post doc for page {} to {}: {}", doc.link, index_name, response->body));
    }
    return {};
}

}  // namespace vnkp_algolia::api
