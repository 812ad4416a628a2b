#pragma once
// Where the dist server listens and the address the user opens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::publish::serve {

// The first port tried when no listen address is configured.
inline constexpr std::uint16_t kDistPortProbeStart = 10055;

// The configured address trimmed of white space when anything is left (not checked here: a text
// that is no socket address fails the server's start); else "127.0.0.1:{}" with the first port
// from 10055 to 65534 a listener on 127.0.0.1 opens on (closed again at once, so nothing holds it
// for the server); "publish_serve" "no available port from 10055" when none opens. Blocking.
fs::FsResult<std::string> resolve_dist_listen(const std::optional<std::string>& configured);

// "http://{listen}" followed by the base prefix trimmed of white space and of "/" at both ends,
// with a "/" before and after it; a blank prefix or one of slashes only gives the origin with one
// trailing "/".
std::string site_root_url(std::string_view listen, const std::optional<std::string>& base_prefix);

}  // namespace vnkn_serve::publish::serve
