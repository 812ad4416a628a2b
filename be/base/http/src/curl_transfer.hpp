#pragma once
// One libcurl exchange: setting a handle up from a request and reading the outcome, shared by the
// blocking and the async client.

#include "base/http/client.hpp"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base::http::curl {

inline constexpr std::string_view timeout_prefix = "http request timed out: ";

// libcurl's process-wide set-up, done once before the first handle.
void ensure_initialised();

class TempFile;

struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// The state curl's callbacks work on; stays at one address while the handle uses it.
struct Transfer {
    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy = nullptr;
    ClientResponse response;
    std::unique_ptr<TempFile> save;
    bool write_failed = false;
    const std::function<bool(std::string_view)>* on_body = nullptr;
    const std::function<void(unsigned, const Headers&)>* on_head = nullptr;
    bool follows_redirects = false;
    bool body_seen_only = false;
    bool stopped_by_reader = false;
    std::uint64_t max_body_size = 0;
    bool body_too_large = false;
    const AddressCheck* address_check = nullptr;
    // The first connection the check refused.
    std::optional<Error> refused;

    std::string_view body;
    std::size_t body_offset = 0;
    std::ifstream body_file;
    bool read_failed = false;

    HeaderList headers;
    char error_buffer[CURL_ERROR_SIZE] = {0};
};

// Sets `h` up for `request`; `request` and `t` must outlive the exchange.
Result<void> prepare(CURL* h, const ClientRequest& request, Transfer& t);
// The response, or the error, once curl has finished with `code`.
Result<ClientResponse> conclude(CURL* h, CURLcode code, const ClientRequest& request, Transfer& t);

}  // namespace base::http::curl
