/*
 * Carries blobs between engine and worker through one anonymous memory file. Reads and writes give
 * their own offsets and begin at byte 0, so an answer may overwrite its request and the two must
 * take turns.
 */
#include "transfer.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/mem/chunk_memory.hpp"

namespace vantle_typst::engine::detail {

namespace {

// Spare capacity of every blob read, so small edits in place (a PDF's creator) move no bytes to
// new memory.
constexpr std::size_t SPARE_BYTES = 4096;

// Reads errno, so it must be called before another system call can change it.
base::Error failure(std::string_view what) {
    return base::Error("typst worker transfer file: " + std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

base::Result<Transfer> Transfer::create() {
    base::os::UniqueFd fd(::memfd_create("quillo-typst-transfer", MFD_CLOEXEC));
    if (!fd) return std::unexpected(failure("create"));
    return Transfer(std::move(fd));
}

base::Result<void> Transfer::write(const std::vector<std::string_view>& blobs) {
    off_t at = 0;
    for (const std::string_view blob : blobs) {
        // pwrite may take fewer bytes than asked, so `done` counts within the blob and `at` across
        // all of them.
        for (std::size_t done = 0; done < blob.size();) {
            const ssize_t n = ::pwrite(fd_.get(), blob.data() + done, blob.size() - done, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::unexpected(failure("write"));
            done += static_cast<std::size_t>(n);
            at += n;
        }
    }
    return {};
}

base::Result<std::vector<std::string>> Transfer::read(const std::vector<std::uint64_t>& sizes) const {
    std::vector<std::string> blobs;
    blobs.reserve(sizes.size());
    off_t at = 0;
    for (const std::uint64_t size : sizes) {
        std::string& blob = blobs.emplace_back();
        // Reserving first keeps the buffer in place, so the memory advised below is the memory
        // then filled.
        blob.reserve(static_cast<std::size_t>(size) + SPARE_BYTES);
        base::mem::advise_huge_pages(blob.data(), blob.capacity());
        // Starts at 1 so that an empty blob, which makes no read, is not taken for the end of the
        // file.
        ssize_t last = 1;
        blob.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* data, std::size_t count) {
            std::size_t done = 0;
            while (done < count) {
                last = ::pread(fd_.get(), data + done, count - done, at + static_cast<off_t>(done));
                if (last < 0 && errno == EINTR) continue;
                if (last <= 0) break;
                done += static_cast<std::size_t>(last);
            }
            // Sets the string's length to the bytes really read; a short read is reported below.
            return done;
        });
        if (last == 0) return base::err::fail("answer blobs missing from the transfer file");
        if (last < 0) return std::unexpected(failure("read"));
        at += static_cast<off_t>(size);
    }
    return blobs;
}

// Truncates to zero, not to `keep`, so the blobs of the last answer must have been read before.
void Transfer::shrink(std::uint64_t keep) {
    struct stat st{};
    if (::fstat(fd_.get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > keep) (void)::ftruncate(fd_.get(), 0);
}

}  // namespace vantle_typst::engine::detail
