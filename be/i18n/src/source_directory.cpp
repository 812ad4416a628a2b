// Pack files of a list of folders.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/err/os_error.hpp"
#include "base/glob/glob.hpp"
#include "base/text/utf8.hpp"
#include "i18n/source.hpp"

namespace i18n::source {
namespace {

namespace fs = std::filesystem;

// Appends the packs of one kind found below `dir`.
base::Result<void> list_packs(const std::string& dir, std::string_view suffix, std::vector<LangDataSource>& out) {
    auto walk = base::glob::Walk::open(base::glob::literal_pattern(dir) + "/**/*" + std::string(suffix));
    if (!walk) return std::unexpected(std::move(walk.error()));
    while (auto next = walk->next()) {
        if (!*next) return base::err::fail("load language failed " + next->error().display_chain());
        struct stat st{};
        // stat() follows links, so a link to a regular file counts. A folder named like a pack is
        // passed over here.
        if (::stat((*next)->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // The two suffixes differ, so at most one parser accepts a path, and a bad name is logged
        // once.
        auto pack = parse_i18n_md(**next);
        if (!pack) pack = parse_i18n_yaml(**next);
        if (pack) out.push_back(std::move(*pack));
    }
    return {};
}

// Closes the descriptor on every way out of read_regular_file(). Copying is off so that no
// descriptor is closed twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

base::Result<std::string> read_regular_file(const fs::path& path) {
    // Non-blocking, so that a FIFO in place of the file cannot hold the caller.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return std::unexpected(base::err::os_error(errno));
    struct stat st{};
    // Tests the open descriptor and not the path, so the file that is checked is the file that is
    // read.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(base::err::os_error(errno));
    if (!S_ISREG(st.st_mode)) return base::err::fail("not a regular file");
    // The size is only a first guess; the loop reads on to the end of the file, whatever size was
    // reported.
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t used = 0;
    for (;;) {
        // A full buffer has to grow first, since a read into zero bytes returns 0 and would pass
        // for the end of the file. A 10-byte file fills its 10 bytes, grows to 4116 and then reads
        // 0.
        if (used == out.size()) out.resize(out.size() * 2 + 4096);
        ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(base::err::os_error(errno));
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return out;
}

}  // namespace

base::Result<std::vector<LangDataSource>> LangSourceDirectory::all_language() const {
    std::vector<LangDataSource> out;
    for (const auto& dir : dirs) {
        struct stat st{};
        if (::stat(dir.c_str(), &st) != 0) continue;
        const std::string& text = dir.native();
        if (!S_ISDIR(st.st_mode))
            return base::err::fail("language source path is not a directory: " + base::text::from_utf8_lossy(text));
        if (!base::text::is_valid_utf8(text)) return base::err::fail("language path is empty");
        // One complete walk per suffix puts the Markdown packs of a folder before its YAML packs,
        // so YAML texts win in the merge.
        for (std::string_view suffix : {".i18n.md", ".i18n.yaml"})
            if (auto listed = list_packs(text, suffix, out); !listed) return std::unexpected(std::move(listed.error()));
    }
    return out;
}

base::Result<std::string> LangSourceDirectory::get_data(const fs::path& path) const {
    // The converted name serves the error messages only; the file is opened by its exact path.
    const std::string name = base::text::from_utf8_lossy(path.native());
    auto data = read_regular_file(path);
    if (!data) return std::unexpected(std::move(data.error()).context("failed to read language pack " + name));
    if (!base::text::is_valid_utf8(*data))
        return std::unexpected(
            base::Error("stream did not contain valid UTF-8").context("failed to read language pack " + name));
    return data;
}

}  // namespace i18n::source
