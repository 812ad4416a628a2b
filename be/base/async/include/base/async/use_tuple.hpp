#pragma once
// The completion token of coroutines on the I/O context (the HTTP servers'): an operation's error
// comes back beside its results instead of being thrown.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace base::async {

inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace base::async
