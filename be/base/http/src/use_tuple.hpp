#pragma once
// The completion token of the servers' coroutines: an operation's error comes back beside its
// results instead of being thrown.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace base::http {

inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace base::http
