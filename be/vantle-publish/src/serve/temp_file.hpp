#pragma once
// A file written under a temporary name beside its destination and moved into place once whole,
// so nobody ever finds a half-written file under the destination's name. The temporary name
// starts with the staging prefix that listings and git leave out; it is removed again unless
// the file was moved into place.

#include <filesystem>

#include "base/err/error.hpp"
#include "base/os/unique_fd.hpp"

namespace vantle_publish::serve {

class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Opens a new, empty temporary file (mode 0600) in the folder of `target`.
    base::Result<void> create(const std::filesystem::path& target);
    int fd() const { return fd_.get(); }

    // Closes the file and renames it over `target`.
    base::Result<void> commit(const std::filesystem::path& target);
    // Closes the file and moves it to `target` unless an entry is there already; then the
    // temporary file is dropped and `target` left as it is. True when the file was moved.
    base::Result<bool> commit_unless_present(const std::filesystem::path& target);

private:
    base::Result<void> close();

    base::os::UniqueFd fd_;
    std::filesystem::path path_;
};

}  // namespace vantle_publish::serve
