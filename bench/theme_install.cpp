// Theme package install speed: a 10,000-file archive unpacked by extract_and_install beside
// `bsdtar -x` of the same file (rounds interleaved, median ratio of rates), and a 200 MiB package
// downloaded from a loopback server in another process (MB/s and peak resident growth).

#include <archive.h>
#include <archive_entry.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/proc/child.hpp"
#include "base/proc/proc.hpp"
#include "vantle_publish_core/theme/archive.hpp"
#include "vantle_publish_core/theme/download.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The count includes the manifest: write_theme_archive adds one yaml file and file_count - 1
// stylesheets. bench_extract compares both unpacked trees with this number, so a file added to the
// archive must be counted here too.
constexpr int file_count = 10'000;
constexpr int rounds = 7;

// Builds the gzip-compressed tar that both extractors read. Its entries are regular files under
// my-theme/, with no entries for directories, so each extractor has to create the folders from the
// paths.
void write_theme_archive(const fs::path& file) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, file.c_str());
    auto add = [&](const std::string& path, const std::string& body) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, path.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // A tar header stores the size ahead of the data, so it has to be set before
        // archive_write_header.
        archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
        archive_write_header(a, e);
        archive_write_data(a, body.data(), body.size());
        archive_entry_free(e);
    };
    add("my-theme/vantle-theme.yaml", "name: my-theme\nversion: 1.0.0\nrepository: https://example.com\n");
    // Starts at 1 because the manifest is the first of the file_count files.
    for (int i = 1; i < file_count; ++i) {
        std::string body = "/* asset " + std::to_string(i) + " */\n";
        while (body.size() < 1500) body += ".c" + std::to_string(i) + "{margin:" + std::to_string(i % 17) + "px}\n";
        // Spreads the stylesheets over 50 folders, about 200 in each; i = 120 becomes
        // assets/d20/f120.css.
        add("my-theme/assets/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".css", body);
    }
    // Closing writes the end of the tar and flushes the gzip stream, so the package is complete
    // before bench_extract opens it.
    archive_write_close(a);
    archive_write_free(a);
}

std::size_t count_files(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Sorts its own copy, so the caller's samples keep their round order. An odd count gives the
// middle value (index 3 of 7), an even one the upper of the two middle values. The vector must not
// be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Unpacks the same package once per side in each round, checks both results, and only then records
// the rates. Any failure or wrong file count ends the program, so a run that skipped files never
// reaches the medians.
void bench_extract(const fs::path& work) {
    const fs::path package = work / "theme.tar.gz";
    write_theme_archive(package);
    const fs::path root = work / "__vantle/theme";
    fs::create_directories(root);
    std::vector<double> ours_rate, peer_rate, ratio;
    for (int round = 0; round < rounds; ++round) {
        const fs::path ours = root / ("ours-" + std::to_string(round));
        const fs::path peer = work / ("peer-" + std::to_string(round));
        // bsdtar changes into the -C directory and needs it to exist. The other target is not
        // created here but left to extract_and_install.
        fs::create_directories(peer);
        // Odd rounds run bsdtar first, so neither side always meets a warm cache.
        auto run_ours = [&] {
            const auto t0 = Clock::now();
            auto got = vantle_publish_core::theme::archive::extract_and_install("ours", package, root.string(), ours);
            return std::pair{std::move(got), std::chrono::duration<double>(Clock::now() - t0).count()};
        };
        auto run_peer = [&] {
            const auto t0 = Clock::now();
            // This time covers starting the bsdtar process and waiting for it as well as the
            // unpacking, whereas run_ours works inside this process.
            auto got = base::proc::run({.argv = {"bsdtar", "-x", "-f", package.string(), "-C", peer.string()}});
            return std::pair{std::move(got), std::chrono::duration<double>(Clock::now() - t0).count()};
        };
        // Optionals let either side run first while the code after the branch reads both results
        // the same way.
        std::optional<decltype(run_ours())> mine;
        std::optional<decltype(run_peer())> theirs;
        if (round % 2 == 0) {
            mine.emplace(run_ours());
            theirs.emplace(run_peer());
        } else {
            theirs.emplace(run_peer());
            mine.emplace(run_ours());
        }
        auto& [installed, ours_s] = *mine;
        auto& [tar, peer_s] = *theirs;
        // bsdtar can fail in two ways: run gives no result, or the program ran and returned a
        // nonzero exit code. The message below follows the same order, and reports our own error
        // first.
        if (!installed || !tar || tar->exit_code != 0) {
            std::fprintf(stderr, "extract failed: %s\n",
                         installed ? (tar ? tar->err.c_str() : tar.error().message().c_str())
                                   : installed.error().display_chain().c_str());
            std::exit(1);
        }
        const std::size_t ours_files = count_files(ours), peer_files = count_files(peer);
        if (ours_files != file_count || peer_files != file_count) {
            std::fprintf(stderr, "file counts differ: ours %zu, bsdtar %zu\n", ours_files, peer_files);
            std::exit(1);
        }
        ours_rate.push_back(file_count / ours_s);
        peer_rate.push_back(file_count / peer_s);
        // Both rates share file_count, so their ratio reduces to the inverse ratio of the times:
        // 1.0 s for ours and 0.8 s for bsdtar give 0.80, which meets the goal of 0.70.
        ratio.push_back(peer_s / ours_s);
        // Deleting happens outside both timed sections and keeps the disk from filling up with
        // 20,000 files per round.
        fs::remove_all(ours);
        fs::remove_all(peer);
    }
    std::printf(
        "extract 10,000 files: ours %.0f files/s, bsdtar -x %.0f files/s, median rate ratio ours/bsdtar %.2f "
        "(goal >= 0.70)\n",
        median(ours_rate), median(peer_rate), median(ratio));
}

// Reads the process's highest resident size so far from the VmHWM line. substr(6) drops the label,
// and stoull skips the blanks before the number and stops at the unit after it. Returns 0 if there
// is no such line.
std::uint64_t peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    return 0;
}

// Writing 5 to clear_refs makes Linux lower the peak to the current resident size. The temporary
// stream closes at the end of the statement, so the reset has taken place when the function
// returns.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The address leaves the port at zero, so bind lets the kernel choose one and getsockname reads it
// back. The socket is closed before returning so that the server can bind the same port.
std::uint16_t free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// Turns a task with a result into one without, so that co_spawn can run it detached. The out
// reference must stay valid until the io_context has finished running.
template <class T>
boost::asio::awaitable<void> store(boost::asio::awaitable<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

// Serves a generated file from a Python process and downloads it three times. The server is
// separate so that its memory does not count in this process's resident size.
void bench_download(const fs::path& work) {
    namespace dl = vantle_publish_core::theme::download;
    constexpr std::uint64_t size = 200ull << 20;
    const fs::path served = work / "served";
    fs::create_directories(served);
    {
        std::ofstream out(served / "big.zip", std::ios::binary);
        // Writes 200 blocks of 1 MiB. The content is filler, not a real zip, because this part
        // only downloads and never unpacks.
        std::string block(1 << 20, 'p');
        for (std::uint64_t i = 0; i < size / block.size(); ++i) out.write(block.data(), block.size());
    }
    const std::uint16_t port = free_port();
    // timeout ends the server after 120 seconds even when an error exit below skips the kill, so
    // all three rounds have to fit in that time.
    auto server =
        base::proc::Child::spawn({.argv = {"timeout", "120", "python3", "-m", "http.server", "--bind", "127.0.0.1",
                                           "--directory", served.string(), std::to_string(port)}});
    if (!server) {
        std::fprintf(stderr, "start server: %s\n", server.error().message().c_str());
        std::exit(1);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.zip";
    dl::ThemePackageLimits limits;
    // The limit equals the file size exactly, so enlarging the file without the limit would exceed
    // it.
    limits.max_download_bytes = size;
    auto client = dl::build_theme_http_client(limits);
    const fs::path downloads = work / "downloads";
    fs::create_directories(downloads);
    // The server needs a moment before it listens. A refused connection makes Python exit nonzero,
    // and the loop tries again after 100 ms, up to 50 times. If it never answers, the download
    // below reports the error.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (base::proc::run(
                {.argv = {"python3", "-c",
                          "import socket;socket.create_connection(('127.0.0.1'," + std::to_string(port) + "),1)"}})
                .value()
                .exit_code == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<double> rates, growth;
    for (int round = 0; round < 3; ++round) {
        // The reset has to come before the reading of `before`; otherwise an earlier round's peak
        // would hide this round's growth.
        reset_peak_resident();
        const std::uint64_t before = peak_resident_kib();
        boost::asio::io_context io;
        std::optional<base::Result<fs::path>> got;
        const auto t0 = Clock::now();
        // co_spawn only queues the coroutine; the download happens inside io.run, which returns
        // when no work is left.
        boost::asio::co_spawn(io, store(dl::try_download_sources(*client, {url}, downloads), got),
                              boost::asio::detached);
        io.run();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // The outer optional is filled by store, the inner Result tells whether the download
        // worked, and **got is the path of the file.
        if (!*got || fs::file_size(**got) != size) {
            std::fprintf(stderr, "download failed: %s\n", *got ? "size differs" : got->error().display_chain().c_str());
            std::exit(1);
        }
        // Decimal megabytes: 209,715,200 bytes in 0.5 s are about 419 MB/s.
        rates.push_back(size / seconds / 1e6);
        growth.push_back(static_cast<double>(peak_resident_kib() - before) / 1024.0);
        fs::remove(**got);
    }
    server->kill();
    // Speed is given as a median but memory as the largest value, because the memory bound should
    // hold in each round.
    std::printf(
        "download 200 MiB from loopback: median %.0f MB/s, largest peak resident growth %.1f MiB (goal < 16 MiB)\n",
        median(rates), *std::max_element(growth.begin(), growth.end()));
}

}  // namespace

int main() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quillo-theme-bench-XXXXXX";
    const fs::path work = ::mkdtemp(pattern);
    // The download goes first: the heap keeps what it frees, so growth after the extraction would hide.
    bench_download(work);
    bench_extract(work);
    fs::remove_all(work);
    return 0;
}
