#pragma once
// The type of one entry of a folder being listed, without a call per entry where the file system
// reports types in the listing itself.

#include <dirent.h>

namespace base::os {

// The entry's type as `readdir` gave it (DT_DIR, DT_REG, DT_LNK, ...). Where the listing gives
// none (DT_UNKNOWN), the entry's own type from a stat of its name beneath `dir_fd`, the folder
// listed: a link is not followed. DT_UNKNOWN when that stat fails (the entry went meanwhile).
unsigned char entry_type(int dir_fd, const dirent& entry);

}  // namespace base::os
