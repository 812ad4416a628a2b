#pragma once
// URLs as they may appear in log lines and error texts: whatever names a user or carries a secret
// (the user name, password or token before the host's "@") replaced by "***". Works on the text as
// written, parsed or not: "scheme://user:pw@host/…" and the scp-like "user@host:path" alike; a
// text without such a part comes back unchanged.

#include <string>
#include <string_view>

namespace base::url {

std::string redacted(std::string_view url);

}  // namespace base::url
