#include "base/http/client.hpp"
#include "base/http/test_server.hpp"

#include <gtest/gtest.h>

using base::http::ClientRequest;
using base::http::Request;
using base::http::TestReply;
using base::http::TestServer;

namespace {

std::unique_ptr<TestServer> serve_with_redirect() {
    auto server = TestServer::start([](const Request& r) {
        if (r.head.target.starts_with("/away/")) {
            TestReply reply{.status = 302};
            reply.headers.set("Location", "http://127.0.0.2:" + r.head.target.substr(6) + "/x");
            return reply;
        }
        if (r.head.target == "/here") {
            TestReply reply{.status = 302};
            reply.headers.set("Location", "/big");
            return reply;
        }
        return TestReply{.body = std::string(1000, 'b')};
    });
    EXPECT_TRUE(server) << server.error().display_chain();
    return std::move(*server);
}

}  // namespace

TEST(HttpAddressCheck, ClassifiesAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"8.8.8.8", true},
        {"93.184.216.34", true},
        {"127.0.0.1", false},
        {"127.9.9.9", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"0.0.0.0", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"::", false},
        {"::1", false},
        {"[::1]", false},
        {"fe80::1", false},
        {"fd00::1", false},
        {"fc00::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"2606:4700::1111", true},
        {"2002:7f00:1::", false},
        {"64:ff9b::a00:1", false},
        {"localhost", false},
        {"", false},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(base::http::is_public_address(address), expected) << address;
}

TEST(HttpAddressCheck, RefusesLoopbackUnlessAllowed) {
    auto server = serve_with_redirect();
    ClientRequest request{.url = server->url("/big"), .address_check = base::http::public_addresses_only()};
    auto refused = base::http::fetch(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_chain(), "address not allowed: 127.0.0.1");
    EXPECT_TRUE(server->requests().empty());

    request.address_check = base::http::public_addresses_only({"127.0.0.1"});
    auto allowed = base::http::fetch(request);
    ASSERT_TRUE(allowed) << allowed.error().display_chain();
    EXPECT_EQ(allowed->body.size(), 1000u);
}

TEST(HttpAddressCheck, EveryRedirectHopIsChecked) {
    auto server = serve_with_redirect();
    ClientRequest request{.url = server->url("/away/" + std::to_string(server->port())),
                          .address_check = base::http::public_addresses_only({"127.0.0.1"})};
    auto refused = base::http::fetch(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_chain(), "address not allowed: 127.0.0.2");

    // A hop to the same allowed server reuses its connection and passes.
    request.url = server->url("/here");
    auto followed = base::http::fetch(request);
    ASSERT_TRUE(followed) << followed.error().display_chain();
    EXPECT_EQ(followed->status, 200u);
}

TEST(HttpAddressCheck, ClientWithCachedConnectionsChecksAgain) {
    auto server = serve_with_redirect();
    base::http::Client client;
    ASSERT_TRUE(client.fetch(ClientRequest{.url = server->url("/big")}));
    auto refused =
        client.fetch(ClientRequest{.url = server->url("/big"), .address_check = base::http::public_addresses_only()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_chain(), "address not allowed: 127.0.0.1");
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST(HttpClient, BodiesBeyondTheLimitFail) {
    auto server = serve_with_redirect();
    auto big = base::http::fetch(ClientRequest{.url = server->url("/big"), .max_body_size = 999});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().display_chain(), "http response body too large: GET " + server->url("/big"));
    auto fits = base::http::fetch(ClientRequest{.url = server->url("/big"), .max_body_size = 1000});
    ASSERT_TRUE(fits) << fits.error().display_chain();
}
