#include "base/http/client.hpp"

#include "curl_transfer.hpp"

namespace base::http {

Client::Client() {
    curl::ensure_initialised();
    handle_ = curl_easy_init();
}

Client::~Client() {
    if (handle_) curl_easy_cleanup(handle_);
}

Result<ClientResponse> Client::fetch(const ClientRequest& request) {
    if (handle_) curl_easy_reset(handle_);
    curl::Transfer t;
    if (auto ready = curl::prepare(handle_, request, t); !ready) return std::unexpected(ready.error());
    const CURLcode code = curl_easy_perform(handle_);
    auto outcome = curl::conclude(handle_, code, request, t);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    return outcome;
}

Result<ClientResponse> fetch(const ClientRequest& request) { return Client().fetch(request); }

Result<ClientResponse> get(std::string url, Headers headers) {
    return fetch(ClientRequest{.url = std::move(url), .headers = std::move(headers)});
}

Result<ClientResponse> post(std::string url, std::string body, std::string content_type, Headers headers) {
    headers.set("Content-Type", std::move(content_type));
    return fetch(
        ClientRequest{.method = "POST", .url = std::move(url), .headers = std::move(headers), .body = std::move(body)});
}

Result<ClientResponse> put(std::string url, std::string body, std::string content_type, Headers headers) {
    headers.set("Content-Type", std::move(content_type));
    return fetch(
        ClientRequest{.method = "PUT", .url = std::move(url), .headers = std::move(headers), .body = std::move(body)});
}

bool is_timeout(const Error& error) { return error.message().starts_with(curl::timeout_prefix); }

}  // namespace base::http
