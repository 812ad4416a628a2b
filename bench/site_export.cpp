// The static export crawl against `wget --mirror --convert-links`: both copy a generated site of
// 2,000 linked pages from the same nginx (4 worker processes) on loopback into an empty folder,
// our crawl with 4 page workers and serially, in interleaved rounds (who goes first rotates).
// Every round checks both outputs: 2,000 pages, none empty, their bytes within 15 % of the
// site's. Prints the medians in pages per second and the ratios to wget (goals: >= 2 with 4
// workers, >= 1 serially).
//   build/bench/bench_site_export        (needs nginx and wget: bash scripts/setup.sh --bench)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/proc/child.hpp"
#include "base/utils/utils.hpp"
#include "peer_output.hpp"
#include "run_conditions.hpp"
#include "vantle_publish_core/export/exporter.hpp"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;
using vantle_publish_core::export_::SiteExporter;
using vantle_publish_core::export_::SiteExportOptions;
using vantle_publish_core::export_::url_queue::UrlQueue;

// The counts depend on each other: 1 home page, 50 lists and 1,949 posts make 2,000. The posts
// must not exceed kLists * kPostsPerList (1,950), or the last ones would link to a list page that
// is never written.
constexpr std::size_t kPages = 2'000;
constexpr int kLists = 50;
constexpr int kPostsPerList = 39;
constexpr int kPosts = static_cast<int>(kPages) - 1 - kLists;  // the last list is one short
constexpr int kRounds = 7;

[[noreturn]] void die(const std::string& why) { bench_support::die("site_export", why); }

// The path follows from the number alone, so make_site can link to a post before its file is
// written and name the file the same way later.
std::string post_path(int i) {
    return "/posts/post-" + std::to_string(i) + "-" + base::utils::sha256(std::to_string(i)).substr(0, 12) + ".html";
}
std::string list_path(int n) { return "/list/p" + std::to_string(n) + ".html"; }

// A page as a site generator writes it: head, navigation, a few paragraphs, links.
std::string page(const std::string& title, const std::vector<std::string>& links) {
    // Title and links go in unescaped, so callers must pass text without HTML special characters.
    // The navigation makes the crawlers meet "/" and "/list/p1.html" again on each page.
    std::string html = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
                       "</title><meta name=\"viewport\" content=\"width=device-width\"></head><body><header><nav>"
                       "<a href=\"/\">Home</a> <a href=\"/list/p1.html\">Archive</a></nav></header><main><h1>" +
                       title + "</h1>";
    for (int p = 0; p < 6; ++p)
        html += "<p>A paragraph of the page " + title +
                " with enough words to look like a note that someone wrote, <em>emphasis</em> and "
                "<code>code</code> in it, and a sentence or two more to give it the weight of real text.</p>";
    html += "<ul>";
    for (const auto& link : links) html += "<li><a href=\"" + link + "\">" + link + "</a></li>";
    html += "</ul></main><footer>Generated site</footer></body></html>\n";
    return html;
}

// Creates the parent folders first, since an ofstream makes none; the list and posts folders come
// into being with their first file.
void write(const fsys::path& file, const std::string& text) {
    fsys::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Writes the site; returns its bytes.
std::uintmax_t make_site(const fsys::path& www) {
    std::vector<std::string> lists;
    for (int n = 1; n <= kLists; ++n) lists.push_back(list_path(n));
    write(www / "index.html", page("Home", lists));
    for (int n = 1; n <= kLists; ++n) {
        std::vector<std::string> links;
        if (n > 1) links.push_back(list_path(n - 1));
        if (n < kLists) links.push_back(list_path(n + 1));
        // List n holds posts (n - 1) * 39 up to n * 39 - 1. For n = 50 that is 1911 to 1949, which
        // std::min cuts at 1948, leaving 38 posts.
        for (int i = (n - 1) * kPostsPerList; i < std::min(n * kPostsPerList, kPosts); ++i)
            links.push_back(post_path(i));
        // substr(1) drops the leading slash: joining an absolute path with / would discard www and
        // write at the file system's root.
        write(www / list_path(n).substr(1), page("List " + std::to_string(n), links));
    }
    for (int i = 0; i < kPosts; ++i) {
        // Inverse of the ranges above, as lists count from 1: post 38 belongs to list 1, post 39
        // to list 2. The links to both neighbours give a crawler several ways to reach the same
        // post.
        std::vector<std::string> links{list_path(i / kPostsPerList + 1)};
        if (i > 0) links.push_back(post_path(i - 1));
        if (i + 1 < kPosts) links.push_back(post_path(i + 1));
        write(www / post_path(i).substr(1), page("Post " + std::to_string(i), links));
    }
    // Summed from the files on disk, so the figure is comparable with html_files_in, which
    // measures the copies the same way.
    std::uintmax_t bytes = 0;
    for (const auto& entry : fsys::recursive_directory_iterator(www))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

// The port stays 0 in the zeroed address, which asks the kernel to pick a free one; getsockname
// then tells which. The socket is closed again so that nginx can bind the number.
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Only connects and sends no request: on loopback a port without a listener refuses at once, so
// the call is cheap enough to poll.
bool answers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Keeps the configuration, pid file, error log and temporary folders under work, so nginx does not
// depend on its default folders being writable. "daemon off" keeps the spawned process as the
// master; otherwise it would fork and exit, and the returned Child would stand for a process
// already gone.
base::proc::Child start_nginx(const fsys::path& work, std::uint16_t port) {
    fsys::create_directories(work / "tmp");
    write(work / "nginx.conf", "worker_processes 4;\ndaemon off;\npid " + (work / "nginx.pid").string() +
                                   ";\nerror_log " + (work / "nginx-error.log").string() +
                                   " warn;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
                                   "  include /etc/nginx/mime.types;\n  client_body_temp_path " +
                                   (work / "tmp").string() + ";\n  proxy_temp_path " + (work / "tmp").string() +
                                   ";\n  fastcgi_temp_path " + (work / "tmp").string() + ";\n  uwsgi_temp_path " +
                                   (work / "tmp").string() + ";\n  scgi_temp_path " + (work / "tmp").string() +
                                   ";\n  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " +
                                   (work / "www").string() + ";\n  }\n}\n");
    auto nginx =
        base::proc::Child::spawn({.argv = {"nginx", "-p", work.string(), "-c", (work / "nginx.conf").string()}});
    if (!nginx) die(nginx.error().display_chain());
    // The bench's one wait on a process: nginx offers no signal of readiness but its port.
    for (int i = 0; i < 400 && !answers(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop ends either on an answer or after 400 waits of 5 ms, about 2 seconds, so one more
    // connect tells the two apart. A bad configuration also shows up here, as spawning only proves
    // that the process started.
    if (!answers(port)) die("nginx does not answer on port " + std::to_string(port));
    // *nginx is an lvalue inside the result, so returning it without std::move would ask for a
    // copy.
    return std::move(*nginx);
}

struct Output {
    std::size_t pages = 0;
    std::uintmax_t bytes = 0;
};

// Counts by extension, so other files a side leaves in its folder do not disturb the page count.
// The folder must exist, or the iterator throws.
Output html_files_in(const fsys::path& dir) {
    Output out;
    for (const auto& entry : fsys::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
        if (entry.file_size() == 0) die("empty page " + entry.path().string());
        ++out.pages;
        out.bytes += entry.file_size();
    }
    return out;
}

// The page count must match exactly, while the bytes may differ because rewritten links change
// length. A site of 4,000,000 bytes allows copies of 3,400,000 to 4,600,000.
void check(const std::string& side, const Output& out, std::uintmax_t site_bytes) {
    if (out.pages != kPages)
        die(side + " wrote " + std::to_string(out.pages) + " pages, not " + std::to_string(kPages));
    const double ratio = static_cast<double>(out.bytes) / static_cast<double>(site_bytes);
    if (ratio < 0.85 || ratio > 1.15)
        die(side + " wrote " + std::to_string(out.bytes) + " bytes for a site of " + std::to_string(site_bytes));
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double crawl(base::async::Runtime& runtime, const std::string& origin, const fsys::path& dist, unsigned workers) {
    SiteExportOptions options;
    options.origin = origin;
    options.dist_dir = dist.string();
    options.entry_urls = {"/"};
    options.workers = workers;
    // The clock takes in building the queue and the exporter as well as the run. The queue is new
    // for each call, so no crawl profits from URLs an earlier one has seen.
    const auto start = Clock::now();
    auto queue = UrlQueue::create(options.entry_urls, origin, "", {});
    if (!queue) die(queue.error().display_chain());
    const SiteExporter exporter(options);
    // join waits within this statement, so the local exporter outlives the task that runs on it.
    auto report = runtime.spawn(exporter.run(std::move(*queue))).join();
    const double seconds = seconds_since(start);
    // The result is nested: the outer layer comes from join, the inner one from the run itself.
    // Even a successful run can list failed pages, and a crawl that skipped work must not count as
    // a fast one. All this is tested after the clock has stopped.
    if (!report) die(report.error().display_chain());
    if (!*report) die(report->error().display_chain());
    if (!(*report)->failed.empty()) die("failed page " + (*report)->failed.front().url);
    return seconds;
}

// The time includes starting the wget process and its link conversion, which wget does after
// downloading. robots=off spares it the request for robots.txt.
double mirror(const std::string& origin, const fsys::path& out) {
    const auto start = Clock::now();
    bench_support::peer_output("site_export", {"wget", "--mirror", "--convert-links", "-e", "robots=off", "-q", "-P",
                                               out.string(), origin + "/"});
    return seconds_since(start);
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty; with 7
// rounds the result is the fourth smallest time.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
    bench_support::print_run_conditions();
    std::string tmpl = (fsys::temp_directory_path() / "quillo-bench-export-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable string, and creates the folder for its
    // owner only, which is why the permissions are widened next.
    const fsys::path work = fsys::canonical(::mkdtemp(tmpl.data()));
    // nginx's workers run as an unprivileged user when started as root: they must reach the site.
    fsys::permissions(work, fsys::perms::owner_all | fsys::perms::group_read | fsys::perms::group_exec |
                                fsys::perms::others_read | fsys::perms::others_exec);
    // The order matters: the site must be complete before nginx serves it, and the port must be
    // known before the configuration is written.
    const std::uintmax_t site_bytes = make_site(work / "www");
    const std::uint16_t port = free_port();
    base::proc::Child nginx = start_nginx(work, port);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    // One runtime serves all crawls and is built outside their clocks, so its start is not charged
    // to any of them.
    base::async::Runtime runtime;

    std::vector<double> parallel, serial, wget;
    for (int round = 0; round < kRounds; ++round) {
        // The round number gives each side a folder that does not exist yet, so nothing from an
        // earlier round can pass for this round's output.
        const fsys::path ours4 = work / ("ours4-" + std::to_string(round));
        const fsys::path ours1 = work / ("ours1-" + std::to_string(round));
        const fsys::path theirs = work / ("wget-" + std::to_string(round));
        for (int turn = 0; turn < 3; ++turn) {
            // Round 0 runs parallel, serial, wget; round 1 serial, wget, parallel; round 2 wget,
            // parallel, serial.
            switch ((round + turn) % 3) {
                case 0: parallel.push_back(crawl(runtime, origin, ours4, 4)); break;
                case 1: serial.push_back(crawl(runtime, origin, ours1, 1)); break;
                default: wget.push_back(mirror(origin, theirs)); break;
            }
        }
        // The checks wait until all three sides have run, so their reading of the folders falls
        // outside the measured times.
        check("the crawl with 4 workers", html_files_in(ours4), site_bytes);
        check("the serial crawl", html_files_in(ours1), site_bytes);
        // wget puts a mirror into a folder named after the host, with the port added as it is not
        // the default one.
        check("wget", html_files_in(theirs / ("127.0.0.1:" + std::to_string(port))), site_bytes);
        for (const auto& dir : {ours4, ours1, theirs}) fsys::remove_all(dir);
    }

    const double pages = static_cast<double>(kPages);
    // Turns times into rates, so a ratio above 1 means faster than wget: a median of 0.5 s is
    // 4,000 pages per second.
    const double p = pages / median(parallel), s = pages / median(serial), w = pages / median(wget);
    std::printf("export crawl of %zu pages (%ju bytes) from nginx on loopback, %d interleaved rounds, medians:\n",
                kPages, site_bytes, kRounds);
    std::printf("| side | pages/s | ratio to wget | goal |\n|---|---|---|---|\n");
    std::printf("| crawl, 4 workers | %.0f | %.2f | >= 2 |\n", p, p / w);
    std::printf("| crawl, serial | %.0f | %.2f | >= 1 |\n", s, s / w);
    std::printf("| wget --mirror --convert-links | %.0f | 1.00 | |\n", w);
    // With an error code, a failed cleanup cannot throw once the figures are printed; the nginx
    // child is still in scope at this point.
    std::error_code ec;
    fsys::remove_all(work, ec);
    return 0;
}
