/*
 * Fetches pages over HTTPS through a TLS front that stands before a plain HTTP test server, to
 * check which certificates are accepted and which redirects are followed. The front writes its
 * certificate into a temporary folder, and the client is given that file as its authority. The
 * requests recorded by the servers show whether a refused fetch got through.
 */
#include "base/http/client.hpp"
#include "base/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"

#include <gtest/gtest.h>

using base::http::ClientRequest;
using base::http::Request;
using base::http::TestReply;
using base::http::TestServer;

namespace {

// "/redirect?to=URL" answers 302 to URL; anything else answers with its target.
TestReply redirect_or_echo(const Request& r) {
    constexpr std::string_view prefix = "/redirect?to=";
    if (r.head.target.starts_with(prefix)) {
        TestReply reply{.status = 302};
        // The rest of the target is used as it stands, without decoding, which suits these tests
        // because they append the destination URL unescaped.
        reply.headers.set("Location", r.head.target.substr(prefix.size()));
        return reply;
    }
    return TestReply{.body = "got " + r.head.target};
}

std::unique_ptr<TestServer> serve() {
    auto server = TestServer::start(redirect_or_echo);
    // ASSERT_TRUE can't be used here, because it returns without a value and this function has one
    // to return.
    EXPECT_TRUE(server) << server.error().display_chain();
    return std::move(*server);
}

}  // namespace

TEST(HttpTls, HttpsIsTrustedThroughTheGivenCertificateOnly) {
    test_support::TempDir dir;
    auto backend = serve();
    test_support::TlsFront front(backend->port(), dir / "front.pem");

    auto trusted = base::http::fetch(ClientRequest{.url = front.url("/a"), .ca_file = front.certificate_file()});
    ASSERT_TRUE(trusted) << trusted.error().display_chain();
    EXPECT_EQ(trusted->body, "got /a");

    auto untrusted = base::http::fetch(ClientRequest{.url = front.url("/b")});
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().message(), "http request failed: GET " + front.url("/b"));
    // Only "/a" was recorded: the fetch without the certificate failed before its request reached
    // the backend.
    EXPECT_EQ(backend->requests().size(), 1u);
}

TEST(HttpTls, HttpsRedirectsGoToHttpsOnlyWhenAsked) {
    test_support::TempDir dir;
    auto backend = serve();
    auto plain = serve();
    test_support::TlsFront front(backend->port(), dir / "front.pem");
    struct Case {
        std::string from;
        std::string to;
        bool https_only;
        bool followed;
    };
    // The pairs cover https to https, https to http with the rule on and off, and http to http.
    // Only https to http with the rule on is refused.
    const Case cases[] = {
        {front.url(), front.url("/end"), true, true},
        {front.url(), plain->url("/end"), true, false},
        {front.url(), plain->url("/end"), false, true},
        {plain->url(), plain->url("/end"), true, true},  // the rule binds https requests only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to + (c.https_only ? " (https only)" : ""));
        // The plain server is shared by the cases, so its count is compared with the value before
        // this fetch, not with zero.
        const std::size_t plain_before = plain->requests().size();
        auto got = base::http::fetch(ClientRequest{.url = c.from + "redirect?to=" + c.to,
                                                   .https_redirects_only = c.https_only,
                                                   .ca_file = front.certificate_file()});
        if (c.followed) {
            ASSERT_TRUE(got) << got.error().display_chain();
            EXPECT_EQ(got->status, 200u);
            EXPECT_EQ(got->body, "got /end");
            // The result carries the URL that finally answered, not the one first asked for.
            EXPECT_EQ(got->url, c.to);
        } else {
            ASSERT_FALSE(got);
            // The error names the URL first asked for, not the redirect target that was refused.
            EXPECT_EQ(got.error().message(), "http request failed: GET " + c.from + "redirect?to=" + c.to);
            // An unchanged count proves that the refused target was not contacted at all.
            EXPECT_EQ(plain->requests().size(), plain_before);
        }
    }
}
