/*
 * Decides whether an ssh connection may go on by letting libssh2 compare the session's host key
 * with the entries of the user's known-hosts file. The file is parsed into a libssh2 collection,
 * and a host not found there is added to that same collection, which then formats the new line.
 * The file itself is rebuilt from its raw text plus that line, so comments and lines the library
 * could not parse survive. A returned text is a reason to refuse, and an empty result lets the
 * connection proceed.
 */
#include "known_hosts.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/embed/read_file.hpp"
#include "base/err/os_error.hpp"
#include "quillo_utils/atomic_file.hpp"

namespace vnkn_serve::git::known_hosts {
namespace {

namespace fsys = std::filesystem;

struct HostsFree {
    void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};

std::optional<fsys::path> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fsys::path(home);
    // getpwuid_r puts the strings of the entry in this buffer, so the folder is copied into a path
    // before the buffer goes away. An account entry that does not fit fails the call and counts as
    // no home folder.
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return fsys::path(found->pw_dir);
    return std::nullopt;
}

// The key type bits of a known-hosts entry for a session's host key type; 0 when unknown.
int entry_key_type(int session_key_type) {
    switch (session_key_type) {
        case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
        case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
        case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
        default: return 0;
    }
}

// How the file names a host: the bare name on port 22, "[name]:port" on any other.
std::string entry_name(const std::string& host, int port) {
    return port == 22 ? host : fmt::format("[{}]:{}", host, port);
}

// Takes every line the library understands; lines of kinds it does not know (newer key types,
// markers) are passed over instead of spoiling the whole file. The library reads a line with its
// end of line (it drops the last character as the terminator), so each goes with one.
void read_lines(LIBSSH2_KNOWNHOSTS* hosts, std::string_view text) {
    std::string line;
    while (!text.empty()) {
        // A last line without a newline gives npos, which min turns into the rest of the text. For
        // "a\nb" the first round takes "a" and drops 2 characters, the second takes "b" and drops
        // min(2, 1) = 1, which ends the loop.
        const auto end = std::min(text.find('\n'), text.size());
        line.assign(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty()) continue;
        line += '\n';
        libssh2_knownhost_readline(hosts, line.data(), line.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    }
}

// Adds the host's line to the file, replacing it as a whole so a reader never sees half a line.
std::optional<std::string> record(LIBSSH2_KNOWNHOSTS* hosts, const fsys::path& file, const std::string& host,
                                  int port, const char* key, std::size_t length, int key_type) {
    auto cannot = [&](const std::string& why) {
        return fmt::format("cannot record the host key of {} in ~/.ssh/known_hosts: {}", host, why);
    };
    // Settled first, so an unsupported key type changes neither the collection nor the file.
    const int kind = entry_key_type(key_type);
    if (kind == 0) return cannot("unknown key type");
    libssh2_knownhost* entry = nullptr;
    const std::string name = entry_name(host, port);
    // The key is passed as raw bytes with its length, and the library encodes it for the text
    // line. The entry handed back belongs to the collection and must not be freed here.
    if (libssh2_knownhost_addc(hosts, name.c_str(), nullptr, key, length, nullptr, 0,
                               LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | kind, &entry) != 0)
        return cannot("the key could not be stored");
    std::array<char, 16384> line{};
    std::size_t line_length = 0;
    if (libssh2_knownhost_writeline(hosts, entry, line.data(), line.size(), &line_length,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0)
        return cannot("the key could not be written out");

    std::error_code ec;
    const fsys::path folder = file.parent_path();
    // create_directory answers true only when it made the folder, so the mode of an existing one
    // is left alone. It makes a single level, so a missing home folder is an error.
    if (fsys::create_directory(folder, ec)) ::chmod(folder.c_str(), 0700);
    if (ec) return cannot(base::err::os_error_text(ec));
    std::string content;
    if (fsys::exists(file, ec)) {
        auto existing = base::embed::read_regular_file(file.string());
        if (!existing) return cannot(existing.error().message());
        content = std::move(*existing);
        // Without this, a file lacking a final newline would have the new entry glued to its last
        // line, spoiling both.
        if (!content.empty() && content.back() != '\n') content += '\n';
    }
    content.append(line.data(), line_length);
    if (content.back() != '\n') content += '\n';
    // Must be asked before the replacement, since afterwards the file exists either way and the
    // owner-only mode could not be limited to new files.
    const bool fresh = !fsys::exists(file, ec);
    if (auto written = fs::replace_file(file, content)) return cannot(base::err::os_error_text(written));
    if (fresh) ::chmod(file.c_str(), 0600);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_or_record(LIBSSH2_SESSION* session, const std::string& host, int port) {
    std::size_t length = 0;
    int key_type = 0;
    // The key is there only after the handshake, and it points into memory of the session, so it
    // is not freed.
    const char* key = libssh2_session_hostkey(session, &length, &key_type);
    if (key == nullptr) return "the remote sent no host key";
    const auto home = home_folder();
    if (!home) return std::nullopt;
    const fsys::path file = *home / ".ssh" / "known_hosts";
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, HostsFree> hosts(libssh2_knownhost_init(session));
    if (!hosts) return fmt::format("cannot record the host key of {} in ~/.ssh/known_hosts: out of memory", host);
    std::error_code ec;
    if (fsys::exists(file, ec)) {
        auto listed = base::embed::read_regular_file(file.string());
        // An unreadable file must refuse the connection: taken as empty, it would make a listed
        // host look new and let a changed key through.
        if (!listed)
            return fmt::format("cannot read ~/.ssh/known_hosts to check the host key of {}: {}", host,
                               listed.error().message());
        read_lines(hosts.get(), *listed);
    }
    // The mask holds no key type bits, so the comparison is not narrowed to entries of the type
    // the session uses.
    const int check = libssh2_knownhost_checkp(hosts.get(), host.c_str(), port, key, length,
                                               LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW, nullptr);
    switch (check) {
        case LIBSSH2_KNOWNHOST_CHECK_MATCH: return std::nullopt;
        case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
            return fmt::format("the host key of {} differs from the one in ~/.ssh/known_hosts", host);
        case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND: return record(hosts.get(), file, host, port, key, length, key_type);
        default: return fmt::format("cannot check the host key of {} against ~/.ssh/known_hosts", host);
    }
}

}  // namespace vnkn_serve::git::known_hosts
