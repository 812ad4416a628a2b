#pragma once
// The request head as the server reads it: the fields copied out of Beast's parser once the head
// is complete, and the check that refuses a head whose body could be framed two ways or that
// names two hosts.

#include <optional>
#include <string_view>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "base/http/message.hpp"

namespace base::http {

using HeadParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;

// The head of a parser that has read a whole request head.
RequestHead head_of(const HeadParser& parser);

// Why a head is not served as sent ("more than one Host header", "Content-Length beside
// Transfer-Encoding", "a transfer coding other than a lone chunked"); none when it is served.
std::optional<std::string_view> ambiguous_head(const RequestHead& head);

}  // namespace base::http
