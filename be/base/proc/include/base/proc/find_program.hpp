#pragma once
// Finding a program by name the way a shell does: in the folders of a PATH value, in order.

#include <optional>
#include <string>
#include <string_view>

namespace base::proc {

// The folders searched when the environment sets no PATH.
inline constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// "{folder}/{name}" for the first of the ":"-separated folders of `path` (an empty one is ".")
// that holds an executable regular file of that name; none when no folder does. `name` holds no
// "/".
std::optional<std::string> find_on_path(std::string_view name, std::string_view path);

}  // namespace base::proc
