#pragma once
// A folder of its own for work in progress: made with a unique name, removed with whatever it
// holds when its owner goes away.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace base::os {

class TempFolder {
public:
    // A new folder in `parent` named `prefix` followed by six random characters (mode 0700); the
    // error of the creation (EEXIST is retried by the system, so it means `parent` is missing,
    // unwritable or full).
    static std::expected<TempFolder, std::error_code> make(const std::filesystem::path& parent,
                                                           const std::string& prefix);
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&&) = delete;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Removes the folder and its content; failures are ignored (nothing else names the folder).
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace base::os
