// Writes packages as the theme and syntax package tests make them, in each format the unpacker
// reads, as archive fuzzer inputs: the option byte (the format, unsafe entries failing the unpack)
// followed by the archive. The entries are files in folders, a folder, and the unsafe kinds: an
// absolute path, a path leaving the folder, a link and a hard link.
// Usage: archive-fuzz-seeds OUT_DIR

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Member {
    const char* path;
    unsigned type;
    const char* body;  // the target for links
};

const std::vector<std::vector<Member>> kPackages = {
    {{"theme.yaml", AE_IFREG, "name: t\nversion: 1.0.0\n"},
     {"templates/", AE_IFDIR, ""},
     {"templates/index.html", AE_IFREG, "<p>{{ title }}</p>"}},
    {{"./pkg/grammars/x.json", AE_IFREG, "{\"scopeName\": \"source.x\"}"}, {"pkg/package.json", AE_IFREG, "{}"}},
    {{"/etc/evil", AE_IFREG, "x"}},
    {{"a/../../evil", AE_IFREG, "x"}},
    {{"link", AE_IFLNK, "/etc/passwd"}, {"link/x", AE_IFREG, "x"}},
    {{"f", AE_IFREG, "x"}, {"hard", AE_IFREG, "f"}},
};

// Formats in the order of the fuzzer's option bits 0-1.
enum class Kind { Zip, TarGz, Tar };

std::string write(const std::vector<Member>& members, Kind kind, bool hard_link_last) {
    std::vector<char> buffer(1 << 16);
    std::size_t used = 0;
    archive* a = archive_write_new();
    if (kind == Kind::Zip) archive_write_set_format_zip(a);
    if (kind == Kind::TarGz) archive_write_add_filter_gzip(a);
    if (kind != Kind::Zip) archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, m.path);
        archive_entry_set_filetype(entry, m.type);
        archive_entry_set_perm(entry, m.type == AE_IFDIR ? 0755 : 0644);
        const std::string body = m.body;
        if (m.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, m.body);
        } else if (hard_link_last && i + 1 == members.size()) {
            archive_entry_set_hardlink(entry, m.body);
        } else if (m.type == AE_IFREG) {
            archive_entry_set_size(entry, static_cast<la_int64_t>(body.size()));
        }
        archive_write_header(a, entry);
        if (m.type == AE_IFREG && !(hard_link_last && i + 1 == members.size()))
            archive_write_data(a, body.data(), body.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    std::size_t written = 0;
    for (std::size_t p = 0; p < kPackages.size(); ++p) {
        for (Kind kind : {Kind::Zip, Kind::TarGz, Kind::Tar}) {
            const bool hard_link_last = p + 1 == kPackages.size();
            const std::string name = std::string(argv[1]) + "/package-" + std::to_string(p) + "-" +
                                     std::to_string(static_cast<int>(kind));
            std::ofstream out(name, std::ios::binary);
            out.put(static_cast<char>(kind));
            out << write(kPackages[p], kind, hard_link_last);
            if (!out.flush()) {
                std::fprintf(stderr, "cannot write %s\n", name.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%zu seeds in %s\n", written, argv[1]);
    return 0;
}
