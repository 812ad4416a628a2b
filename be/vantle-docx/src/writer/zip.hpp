#pragma once
// Files packed into a ZIP archive in memory (deflate).

#include <string>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_docx::writer {

struct ZipFile {
    std::string name;
    std::string bytes;
};

base::Result<std::string> zip_files(const std::vector<ZipFile>& files);

}  // namespace vantle_docx::writer
