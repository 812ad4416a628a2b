#pragma once
// Which processes listen on a loopback TCP port, as /proc tells. A test that hands a server a port
// probed free (`free_port`) races every other program on the machine for it: another test's server
// may take the port first, and a connection then reaches that server. A server the test started is
// known to be up once its own process (or a process of its group) holds the listening socket.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace test_support {

// The inodes of the sockets listening on `port` of 127.0.0.1 or of every address (IPv4 and IPv6).
inline std::set<std::string> listening_sockets(std::uint16_t port) {
    char hex_port[8];
    std::snprintf(hex_port, sizeof hex_port, ":%04X", port);
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state != "0A" || !local.ends_with(hex_port)) continue;  // 0A: listening
            const std::string address = local.substr(0, local.size() - 5);
            if (address == "0100007F" || address.find_first_not_of('0') == std::string::npos ||
                address == "0000000000000000FFFF00000100007F" || address == "00000000000000000000000001000000")
                inodes.insert(inode);
        }
    }
    return inodes;
}

// Whether the process `pid` holds one of the sockets `inodes`.
inline bool holds_socket(pid_t pid, const std::set<std::string>& inodes) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* open_files = ::opendir(fds.c_str());
    if (open_files == nullptr) return false;
    bool found = false;
    while (const dirent* fd = ::readdir(open_files)) {
        char target[64];
        const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string link(target, static_cast<std::size_t>(n));
        if (link.starts_with("socket:[") && inodes.contains(link.substr(8, link.size() - 9))) {
            found = true;
            break;
        }
    }
    ::closedir(open_files);
    return found;
}

// Whether the process `pid` itself listens on `port`.
inline bool listened_by_process(std::uint16_t port, pid_t pid) {
    const auto inodes = listening_sockets(port);
    return !inodes.empty() && holds_socket(pid, inodes);
}

// Whether a process of the process group `group` listens on `port`.
inline bool listened_by_group(std::uint16_t port, pid_t group) {
    const auto inodes = listening_sockets(port);
    if (inodes.empty()) return false;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(processes);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        found = ::getpgid(pid) == group && holds_socket(pid, inodes);
    }
    ::closedir(processes);
    return found;
}

}  // namespace test_support
