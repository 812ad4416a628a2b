/*
 * Runs the blocking HTTP client against real sockets on the loopback interface, both through its
 * free functions and through a Client object that keeps its connection. Two kinds of peer answer:
 * a TestServer, whose handler the test supplies and which records the requests it saw, and a raw
 * socket server that plays back fixed bytes, malformed ones included. A test fetches, checks the
 * result or the error text, and in several cases then asks the server what arrived. URLs are built
 * from the running server, because its port is known only once it has started.
 */
#include "base/http/client.hpp"
#include "base/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using base::http::ClientRequest;
using base::http::Headers;
using base::http::Request;
using base::http::TestReply;
using base::http::TestServer;
using test_support::TempDir;

namespace {

// The caller owns the server that comes back. Resetting the pointer ends it and frees its port,
// which the refused connection test below relies on.
std::unique_ptr<TestServer> serve(base::http::TestHandler handler) {
    auto server = TestServer::start(std::move(handler));
    EXPECT_TRUE(server) << server.error().display_chain();
    return std::move(*server);
}

// Answers with the request's method, target and body; redirects /go/N to /go/N-1 and /go/0 to /end.
TestReply echo(const Request& r) {
    const std::string& target = r.head.target;
    // A chain takes one redirect more than its number: /go/2 leads to /go/1, /go/0 and then /end,
    // so three redirects in all. The tests of redirect limits count on this.
    if (target.starts_with("/go/")) {
        const int n = std::stoi(target.substr(4));
        TestReply reply{.status = 302};
        reply.headers.set("Location", n == 0 ? "/end" : "/go/" + std::to_string(n - 1));
        return reply;
    }
    TestReply reply{.body = r.head.method + " " + target + " " + r.body};
    // The field is set even when the request had no Authorization, then with an empty value, so a
    // test can look it up in either case.
    reply.headers.set("X-Seen-Auth", std::string(r.head.headers.get("Authorization").value_or("")));
    return reply;
}

// Answers the connections on 127.0.0.1 in turn, each with the next of `responses` as it stands
// once the request head is in, and closes each after its answer.
class RawServer {
public:
    // The socket listens before the constructor returns, so a client may connect at once and wait
    // in the backlog until the thread accepts it. The thread starts last because it reads the
    // listener and the responses, which must be in place by then.
    explicit RawServer(std::vector<std::string> responses) : responses_(std::move(responses)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        // The port was left at 0 for the bind, so the kernel picked a free one; this reads it
        // back. `length` goes in as the size of the buffer and comes out as the size of the
        // address.
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            // One connection is served per response, so the order of connections decides which
            // response a client gets. After the last one the thread ends and nothing accepts
            // further connections.
            for (const std::string& response : responses_) {
                const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // Accept also fails once the destructor has shut the listener down, which is how a
                // thread still waiting for a client gets to end.
                if (peer < 0) return;
                std::string head;
                char buffer[4096];
                // The head may arrive in several pieces, so the search runs over all that was
                // gathered; a blank line split between two reads is still found.
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    head.append(buffer, static_cast<std::size_t>(n));
                }
                (void)!::send(peer, response.data(), response.size(), MSG_NOSIGNAL);
                ::shutdown(peer, SHUT_WR);
                // Reads on until the client closes its side. Closing a socket with unread bytes
                // can make the kernel send a reset, and that could cost the client the end of the
                // response.
                while (::recv(peer, buffer, sizeof buffer, 0) > 0) {}
                ::close(peer);
            }
        });
    }
    explicit RawServer(std::string response) : RawServer(std::vector<std::string>{std::move(response)}) {}
    // The thread holds `this`, so the object must stay where it was built.
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    // Shutting down wakes a thread blocked in accept, the join waits for it, and only then is the
    // descriptor closed. Closed earlier, its number could be reused for another file while the
    // thread still accepts on it.
    ~RawServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    std::vector<std::string> responses_;
    int listener_ = -1;
    // In host byte order, as the URL needs it.
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace

TEST(HttpClient, TheHeadEndsWhereLibcurlEndsItAndNoFieldIsNameless) {
    // `fields` is compared as a whole list, so an extra field, a lost one or a changed order fails
    // as well as a wrong value.
    struct Case {
        const char* response;
        const char* body;
        std::vector<Headers::Entry> fields;
    };
    const Case cases[] = {
        // A line of a blank alone continues the field before it; the head goes on after it.
        {"HTTP/1.1 200 OK\r\nA: 1\r\n \nB: 2\r\n \nContent-Length: 2\r\n\r\nok",
         "ok",
         {{"A", "1"}, {"B", "2"}, {"Content-Length", "2"}}},
        // libcurl ends the head at "\r: \n" and hands the line over; " \r: x" is a field of no name.
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n \r: x\r\nY: 1\r\n\r: \nX-Kept: yes\r\n\r\nok",
         "X-",
         {{"Content-Length", "2"}, {"Y", "1"}}},
    };
    // In the second case the body starts right after "\r: \n". With a Content-Length of 2 it is
    // the first two bytes of "X-Kept: yes", hence "X-", and X-Kept itself must not show up as a
    // field.
    for (const Case& c : cases) {
        RawServer server(c.response);
        std::vector<Headers> heads;
        ClientRequest request{.url = server.url()};
        // The callback keeps a copy of the headers it is shown. The checks below want exactly one
        // call per response, with the same fields the answer reports.
        request.on_head = [&heads](unsigned, const Headers& headers) { heads.push_back(headers); };
        auto answer = base::http::fetch(request);
        ASSERT_TRUE(answer) << answer.error().display_chain();
        EXPECT_EQ(answer->body, c.body) << c.response;
        EXPECT_EQ(answer->headers.entries(), c.fields) << c.response;
        ASSERT_EQ(heads.size(), 1u) << c.response;
        EXPECT_EQ(heads[0].entries(), c.fields) << c.response;
    }
}

TEST(HttpClient, AClientReadsTheNextResponseAfterOneThatBrokeOffInItsHead) {
    // An exchange on a reset handle after such a response made libcurl read freed memory (the
    // address sanitizer and the response fuzzer saw it); each exchange now has a handle of its own.
    RawServer server(std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=\"u\r\nX: 1\n",
                                              "HTTP/1.1 100 Go\n\tfolded\r\no", "HTTP/1.1 200 OK\r\n\r\nlast"});
    base::http::Client client;
    // The outcomes of the two broken exchanges are ignored on purpose: they may fail or not, and
    // only what the same client does next counts. Each uses up one response of the server, so the
    // third fetch meets the good one.
    for (int exchange = 0; exchange < 2; ++exchange) (void)client.fetch(ClientRequest{.url = server.url()});
    auto last = client.fetch(ClientRequest{.url = server.url()});
    ASSERT_TRUE(last) << last.error().display_chain();
    EXPECT_EQ(last->status, 200u);
    // The last response has no Content-Length, so its body runs until the server closes its side
    // of the connection.
    EXPECT_EQ(last->body, "last");
}

TEST(HttpClient, MethodsHeadersAndBodiesRoundTrip) {
    auto server = serve(echo);
    Headers extra;
    extra.add("X-Trace", "abc");
    auto got = base::http::get(server->url("/a?b=1"), extra);
    ASSERT_TRUE(got) << got.error().display_chain();
    EXPECT_EQ(got->status, 200u);
    // The text ends in a blank because echo puts one before the body, which is empty here. That
    // makes 4 bytes for "GET ", 6 for "/a?b=1" and 1 for the blank: the 11 of the length checked
    // next.
    EXPECT_EQ(got->body, "GET /a?b=1 ");
    EXPECT_EQ(got->headers.get("content-length"), "11");

    auto posted = base::http::post(server->url("/p"), "{\"a\":1}", "application/json");
    EXPECT_EQ(posted->body, "POST /p {\"a\":1}");
    auto put = base::http::put(server->url("/u"), "data", "text/plain");
    EXPECT_EQ(put->body, "PUT /u data");
    auto deleted = base::http::fetch(ClientRequest{.method = "DELETE", .url = server->url("/d")});
    EXPECT_EQ(deleted->body, "DELETE /d ");

    // Requests are recorded in the order they came: the GET is at 0 and the POST at 1.
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].head.headers.get("X-Trace"), "abc");
    EXPECT_EQ(seen[1].head.headers.get("Content-Type"), "application/json");
    // The client must not ask for a 100 Continue ahead of this small body, since a server that
    // ignores the question would cost it a wait.
    EXPECT_FALSE(seen[1].head.headers.get("Expect").has_value());
}

TEST(HttpClient, RedirectsFollowedOrReported) {
    auto server = serve(echo);
    auto followed = base::http::get(server->url("/go/2"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 200u);
    EXPECT_EQ(followed->body, "GET /end ");
    // The response names the address that finally answered, not the one asked for.
    EXPECT_EQ(followed->url, server->url("/end"));

    // With following off, a redirect is an ordinary answer and not an error; the caller finds the
    // next address in Location.
    auto stopped = base::http::fetch(ClientRequest{.url = server->url("/go/2"), .follow_redirects = false});
    EXPECT_EQ(stopped->status, 302u);
    EXPECT_EQ(stopped->headers.get("Location"), "/go/1");

    // Reaching /end from /go/5 would take six redirects. Running into the limit of two is an error
    // rather than a 302 handed back.
    auto too_many = base::http::fetch(ClientRequest{.url = server->url("/go/5"), .max_redirects = 2});
    ASSERT_FALSE(too_many);
    EXPECT_TRUE(too_many.error().message().starts_with("http request failed: GET "));
}

TEST(HttpClient, TimeOutsAndTransportErrors) {
    // The answer comes 5 s late, far beyond the 200 ms the request allows, so the time-out and not
    // the server ends the exchange.
    auto server = serve([](const Request&) { return TestReply{.body = "late", .delay = 5s}; });
    auto slow = base::http::fetch(ClientRequest{.url = server->url("/slow"), .timeout = 200ms});
    ASSERT_FALSE(slow);
    EXPECT_TRUE(base::http::is_timeout(slow.error()));
    EXPECT_EQ(slow.error().message(), "http request timed out: GET " + server->url("/slow"));

    // The URL must be taken before the reset, which leaves no server to ask for it.
    const std::string refused_url = server->url("/");
    server.reset();  // nothing listens there any more
    auto refused = base::http::get(refused_url);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "http request failed: GET " + refused_url);
    // Callers tell a time-out from other failures with is_timeout, so a refused connection must
    // not count as one.
    EXPECT_FALSE(base::http::is_timeout(refused.error()));
    // A password in the URL stays out of the error text, which callers log.
    const std::string host_and_path = refused_url.substr(std::string_view("http://").size());
    auto refused_with_secret = base::http::get("http://alice:s3cret@" + host_and_path);
    ASSERT_FALSE(refused_with_secret);
    EXPECT_EQ(refused_with_secret.error().message(), "http request failed: GET http://***@" + host_and_path);
    // The chain is searched as well as the message, because the causes below the top error could
    // carry the URL too.
    EXPECT_EQ(refused_with_secret.error().display_chain().find("s3cret"), std::string::npos);

    // libcurl itself can read local files through such URLs; a fetch of one has to fail here.
    auto file_url = base::http::get("file:///etc/passwd");
    EXPECT_FALSE(file_url);
}

TEST(HttpClient, BodiesStreamIntoFilesOnlyOnSuccess) {
    // Large enough to arrive in many pieces. It is declared before the server, whose handler
    // refers to it, and so outlives the server.
    const std::string big(3'000'000, 'z');
    auto server = serve([&](const Request& r) {
        if (r.head.target == "/missing") return TestReply{.status = 404, .body = "not here"};
        if (r.head.target == "/chunked") return TestReply{.body = big, .chunked = true};
        return TestReply{.body = big};
    });
    const TempDir dir("http-client-test");
    const auto target = dir / "download.bin";
    auto ok = base::http::fetch(ClientRequest{.url = server->url("/big"), .save_to = target});
    ASSERT_TRUE(ok) << ok.error().display_chain();
    // A saved body is not also held in memory: `body` stays empty and only `body_size` tells how
    // much came.
    EXPECT_TRUE(ok->body.empty());
    EXPECT_EQ(ok->body_size, big.size());
    EXPECT_EQ(TempDir::slurp(target), big);

    auto chunked = base::http::fetch(ClientRequest{.url = server->url("/chunked"), .save_to = dir / "c.bin"});
    ASSERT_TRUE(chunked);
    EXPECT_EQ(TempDir::slurp(dir / "c.bin"), big);

    // An error status is still a successful exchange. Its body goes into the response instead of
    // the file, so an error page cannot pass for the download.
    auto missing = base::http::fetch(ClientRequest{.url = server->url("/missing"), .save_to = dir / "m.bin"});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404u);
    EXPECT_EQ(missing->body, "not here");
    EXPECT_FALSE(std::filesystem::exists(dir / "m.bin"));
    // No temporary files are left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // The two are download.bin and c.bin; the 404 added nothing, neither its target nor a partial
    // file.
    EXPECT_EQ(entries, 2u);

    // The directory "none" does not exist, and the client reports that as its own error instead of
    // creating it.
    auto no_dir = base::http::fetch(ClientRequest{.url = server->url("/big"), .save_to = dir / "none" / "x"});
    ASSERT_FALSE(no_dir);
    EXPECT_TRUE(no_dir.error().message().starts_with("cannot write "));
}

TEST(HttpClient, BodyReaderSeesPiecesAndCanStopTheTransfer) {
    const std::string big(2'000'000, 'r');
    auto server = serve([&](const Request& r) {
        if (r.head.target == "/missing") return TestReply{.status = 404, .body = "not here"};
        return TestReply{.body = big};
    });
    const TempDir dir("http-client-test");
    std::string seen;
    // The reader and the file are used together here: both must get the complete body.
    auto ok = base::http::fetch(
        ClientRequest{.url = server->url("/big"), .save_to = dir / "seen.bin", .on_body = [&](std::string_view piece) {
                          seen.append(piece);
                          return true;
                      }});
    ASSERT_TRUE(ok) << ok.error().display_chain();
    EXPECT_EQ(seen, big);
    EXPECT_EQ(TempDir::slurp(dir / "seen.bin"), big);

    std::size_t taken = 0;
    auto stopped = base::http::fetch(ClientRequest{
        .url = server->url("/big"), .save_to = dir / "stopped.bin", .on_body = [&](std::string_view piece) {
            // The reader refuses as soon as more than 1000 bytes were shown to it, which a single
            // piece may already reach. Returning false ends the transfer long before the 2,000,000
            // bytes are through.
            taken += piece.size();
            return taken <= 1000;
        }});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "http request stopped by its body reader: GET " + server->url("/big"));
    // What had been received before the stop must not be left under the target name.
    EXPECT_FALSE(std::filesystem::exists(dir / "stopped.bin"));

    // Other statuses are not shown to the reader.
    bool called = false;
    auto missing = base::http::fetch(ClientRequest{.url = server->url("/missing"), .on_body = [&](std::string_view) {
                                                       called = true;
                                                       // Were the reader called for the 404, this false
                                                       // would also stop the transfer and fail the fetch.
                                                       return false;
                                                   }});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->body, "not here");
    EXPECT_FALSE(called);
}

TEST(HttpClient, ChunkedAndFileUploadsAndBasicAuth) {
    auto server = serve(echo);
    auto chunked = base::http::fetch(
        ClientRequest{.method = "POST", .url = server->url("/c"), .body = "hello chunks", .chunked = true});
    ASSERT_TRUE(chunked) << chunked.error().display_chain();
    EXPECT_EQ(chunked->body, "POST /c hello chunks");

    const TempDir dir("http-client-test");
    const std::string content(2'000'000, 'q');
    { std::ofstream(dir / "up.bin", std::ios::binary) << content; }
    auto uploaded =
        base::http::fetch(ClientRequest{.method = "PUT", .url = server->url("/f"), .body_file = dir / "up.bin"});
    ASSERT_TRUE(uploaded) << uploaded.error().display_chain();
    EXPECT_EQ(uploaded->body, "PUT /f " + content);
    // A file that cannot be opened fails the fetch before anything is sent. The count of three
    // requests at the end confirms it: chunked, upload and auth, but none for this one.
    auto missing_file =
        base::http::fetch(ClientRequest{.method = "PUT", .url = server->url("/f"), .body_file = dir / "no.bin"});
    ASSERT_FALSE(missing_file);
    EXPECT_TRUE(missing_file.error().message().starts_with("cannot read request body file "));

    auto authed = base::http::fetch(
        ClientRequest{.url = server->url("/auth"), .basic_auth = base::http::BasicAuth{"user", "pass"}});
    // Basic authentication sends the base64 form of "user:pass".
    EXPECT_EQ(authed->headers.get("X-Seen-Auth"), "Basic dXNlcjpwYXNz");

    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].head.chunked);
    EXPECT_FALSE(seen[1].head.chunked);
    // An upload from a file announces the file's size, where the chunked one announces no length.
    EXPECT_EQ(seen[1].head.content_length, content.size());
}

TEST(HttpTestServer, AnswersExpectContinueAndStopsOnItsOwn) {
    auto server = serve(echo);
    ClientRequest request{.method = "POST", .url = server->url("/e"), .body = std::string(100'000, 'e')};
    // Set by hand so that the server has to answer with 100 Continue before the body; the size
    // checked below shows that all 100,000 bytes still came through.
    request.headers.set("Expect", "100-continue");
    auto r = base::http::fetch(request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.size(), std::string("POST /e ").size() + 100'000);

    // The second argument limits the server's life: it answers the first get and then goes away by
    // itself after about a second.
    auto short_lived = TestServer::start(echo, 1s);
    ASSERT_TRUE(short_lived);
    const std::string url = (*short_lived)->url("/");
    EXPECT_TRUE(base::http::get(url));
    // Polls until a fetch fails. The short time-outs keep one attempt from using up the whole
    // wait.
    EXPECT_TRUE(test_support::wait_for(
        [&] { return !base::http::fetch(ClientRequest{.url = url, .connect_timeout = 2s, .timeout = 3s}); }));
}

TEST(HttpClient, ClientKeepsTheConnectionBetweenRequests) {
    auto server = serve(echo);
    base::http::Client client;
    for (int i = 0; i < 3; ++i) {
        auto r = client.fetch(ClientRequest{.url = server->url("/k/" + std::to_string(i))});
        ASSERT_TRUE(r) << r.error().display_chain();
        EXPECT_EQ(r->body, "GET /k/" + std::to_string(i) + " ");
    }
    // Settings of one request do not leak into the next.
    auto posted = client.fetch(ClientRequest{.method = "POST", .url = server->url("/p"), .body = "x"});
    // A GET straight after a POST on the same client must carry neither the method nor the body of
    // the POST.
    auto plain = client.fetch(ClientRequest{.url = server->url("/g")});
    EXPECT_EQ(posted->body, "POST /p x");
    EXPECT_EQ(plain->body, "GET /g ");
    // Three GETs, the POST and one more GET: five requests over a single connection.
    EXPECT_EQ(server->connection_count(), 1u);

    // The free functions keep no connection between calls, so these two gets add one each to the
    // count: 1 + 2 = 3.
    EXPECT_TRUE(base::http::get(server->url("/a")));
    EXPECT_TRUE(base::http::get(server->url("/b")));
    EXPECT_EQ(server->connection_count(), 3u);
}
