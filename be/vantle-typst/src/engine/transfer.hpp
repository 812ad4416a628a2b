#pragma once
// The file a worker and its engine share for bulk bytes, beside the pipes: a request's blobs are
// written at its start before the request line goes out, an answer's blobs read from its start
// once the answer line has come. It lives in memory only; the worker gets it as descriptor 3.

#include "base/err/error.hpp"
#include "base/os/unique_fd.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::engine::detail {

class Transfer {
public:
    // "typst worker transfer file: {reason}".
    static base::Result<Transfer> create();

    int fd() const { return fd_.get(); }

    // The blobs one after the other from the start.
    base::Result<void> write(const std::vector<std::string_view>& blobs);
    // Blobs of these sizes, one after the other from the start; "answer blobs missing from the
    // transfer file" when it holds fewer bytes.
    base::Result<std::vector<std::string>> read(const std::vector<std::uint64_t>& sizes) const;
    // Gives the memory back when the file holds more than `keep` bytes.
    void shrink(std::uint64_t keep);

private:
    explicit Transfer(base::os::UniqueFd fd) : fd_(std::move(fd)) {}

    base::os::UniqueFd fd_;
};

}  // namespace vantle_typst::engine::detail
