#pragma once
// Random (version-4) UUIDs, drawn by libuuid from the operating system's entropy source.

#include <string>

namespace base::hash {

// A new version-4 UUID in its 36-character lower-case hyphenated form
// ("xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx", N one of 8, 9, a, b). Safe from any thread.
std::string uuid_v4();

}  // namespace base::hash
