#pragma once
// A ZIP archive (deflate) written entry by entry: an entry of known bytes at once, or one whose
// bytes come a little at a time and are compressed as they come. The archive's bytes go to a
// sink as they are made, a block of about 10 KB at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/err/error.hpp"

struct archive;

namespace vantle_docx::writer {

// Takes the archive's bytes in order; a failure ends the archive, and the call that wrote fails
// with it.
using ByteSink = std::function<base::Result<void>(std::string_view bytes)>;

class ZipWriter {
public:
    // Fails with "cannot create zip writer" or "cannot open zip writer".
    static base::Result<ZipWriter> open(ByteSink sink);
    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();

    // A whole entry ("cannot add {name}", "cannot write {name}").
    base::Result<void> add(const std::string& name, std::string_view bytes);
    // An entry whose size is not known yet; `write` appends to it until the next entry or `close`.
    base::Result<void> begin(const std::string& name);
    // An entry of `size` bytes, which `write` then gives in pieces: the archive reads as if the
    // entry had been added whole.
    base::Result<void> begin(const std::string& name, std::int64_t size);
    base::Result<void> write(std::string_view piece);
    // Writes the archive's last bytes ("cannot close zip").
    base::Result<void> close();

private:
    struct State;
    explicit ZipWriter(std::unique_ptr<State> state);
    base::Result<void> header(const std::string& name, const std::int64_t* size);
    // The sink's failure when it failed, else the archive's, under `what`.
    base::Error failure(std::string what);
    std::unique_ptr<State> state_;
};

}  // namespace vantle_docx::writer
