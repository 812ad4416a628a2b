#pragma once
// A ZIP archive (deflate) written into memory entry by entry: an entry of known bytes at once, or
// one whose bytes come in pieces and are compressed as they come.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/err/error.hpp"

struct archive;

namespace vantle_docx::writer {

class ZipWriter {
public:
    // Fails with "cannot create zip writer" or "cannot open zip writer".
    static base::Result<ZipWriter> open();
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
    // The archive's bytes ("cannot close zip").
    base::Result<std::string> close();

private:
    struct State;
    explicit ZipWriter(std::unique_ptr<State> state);
    base::Result<void> header(const std::string& name, const std::int64_t* size);
    std::unique_ptr<State> state_;
};

}  // namespace vantle_docx::writer
