/*
 * Answers a directory entry's type, asking fstatat about the entry itself, not a link's target,
 * when d_type is unknown.
 */
#include "base/os/entry_type.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace base::os {

unsigned char entry_type(int dir_fd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat st{};
    if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    return static_cast<unsigned char>(IFTODT(st.st_mode));
}

}  // namespace base::os
