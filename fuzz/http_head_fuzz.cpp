// Fuzzes the request head as the HTTP server reads it: the input is the bytes a client sends, fed
// to the head parser in two pieces (the first byte says where to cut) with the server's head size
// limit. A complete head is copied out as the server does and checked for ambiguous framing; its
// path, query and fields are read through.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/asio/buffer.hpp>

#include "base/http/server.hpp"
#include "request_head.hpp"

namespace {

constexpr std::size_t kMaxBytes = 32 * 1024;

// Feeds `bytes`; false when the parser refused them.
bool feed(base::http::HeadParser& parser, std::string_view bytes) {
    while (!bytes.empty() && !parser.is_header_done()) {
        boost::beast::error_code ec;
        const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
        if (ec == boost::beast::http::error::need_more) return true;
        if (ec) return false;
        bytes.remove_prefix(used);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxBytes) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

    base::http::HeadParser parser;
    parser.header_limit(static_cast<std::uint32_t>(base::http::ServerOptions{}.header_limit));
    parser.body_limit(boost::none);
    if (!feed(parser, bytes.substr(0, cut)) || !feed(parser, bytes.substr(cut)) || !parser.is_header_done()) return 0;

    const base::http::RequestHead head = base::http::head_of(parser);
    std::size_t sum = head.path().size() + head.query().size() + head.has_body();
    for (const auto& [name, value] : head.headers.entries()) sum += name.size() + value.size();
    if (auto why = base::http::ambiguous_head(head)) sum += why->size();
    volatile std::size_t keep = sum;
    (void)keep;
    return 0;
}
