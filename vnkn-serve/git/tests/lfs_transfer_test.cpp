#include <algorithm>
#include <atomic>
#include <memory>

#include "base/hash/digest.hpp"
#include "git_fixture.hpp"
#include "lfs.hpp"
#include "support/http_remote.hpp"
#include "support/silent_server.hpp"
#include "vnkn_serve/git/clone.hpp"
#include "vnkn_serve/git/conflict.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/status.hpp"
#include "vnkn_serve/git/sync.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
using namespace test_support;
namespace lfs = vnkn_serve::git::lfs;
using base::http::Request;
using base::http::TestReply;
using vnkn_serve::git::FsError;

std::string sha256(std::string_view bytes) {
    base::hash::Digest d(base::hash::Algorithm::Sha256);
    d.update(bytes);
    return d.finish_hex();
}

std::vector<Request> requests_to(HttpRemote& http, std::string_view path_part) {
    std::vector<Request> out;
    for (auto& r : http.server().requests())
        if (r.head.target.find(path_part) != std::string::npos) out.push_back(r);
    return out;
}

// A work dir whose origin is the loopback remote, made a cloud origin for the test.
class LfsTransferTest : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        ASSERT_EQ(git(remotes_.path(), "init -q --bare -b main notes.git"), 0);
        http_ = std::make_unique<HttpRemote>(remotes_.path());
        ::setenv("QUILLO_CLOUD_GIT_ORIGIN", http_->url("").c_str(), 1);
        origin_ = http_->url("/notes.git");
        ASSERT_EQ(git(dir(), "remote add origin " + origin_), 0);
        auth_.username = std::string(HttpRemote::USER);
        auth_.password = std::string(HttpRemote::PASSWORD);
    }
    void TearDown() override { ::unsetenv("QUILLO_CLOUD_GIT_ORIGIN"); }

    vnkn_serve::git::Repository open() {
        auto r = vnkn_serve::git::repo::open_repo(dir());
        EXPECT_TRUE(r);
        return std::move(*r);
    }
    // An object in the local store and on the pending list; its id.
    std::string pending_object(std::string bytes) {
        auto repo = open();
        std::string oid = sha256(bytes);
        fsys::path src = scratch_.path() / oid;
        write(src, bytes);
        EXPECT_TRUE(lfs::store_local_object(repo, oid, src));
        EXPECT_TRUE(lfs::add_pending(repo, oid));
        return oid;
    }
    std::vector<std::string> pending() {
        auto repo = open();
        std::string text = read(lfs::pending_path(repo));
        std::vector<std::string> ids;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            ids.push_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return ids;
    }

    TempDir remotes_;
    TempDir scratch_;
    std::unique_ptr<HttpRemote> http_;
    std::string origin_;
    vnkn_serve::git::remote::GitRemoteAuth auth_;
};

TEST_F(LfsTransferTest, BatchUrlForms) {
    EXPECT_EQ(lfs::lfs_batch_url(" https://h/team/notes// "), "https://h/team/notes.git/info/lfs/objects/batch");
    EXPECT_EQ(lfs::lfs_batch_url("https://h/notes.git/"), "https://h/notes.git/info/lfs/objects/batch");
    EXPECT_EQ(lfs::lfs_batch_url("https://h/notes.GIT"), "https://h/notes.GIT.git/info/lfs/objects/batch");
}

TEST_F(LfsTransferTest, BasicAuthorization) {
    vnkn_serve::git::remote::GitRemoteAuth a;
    a.password = " pw ";
    EXPECT_EQ(lfs::basic_auth_header(a).value(), "Basic Z2l0OiBwdyA=");  // git: pw
    a.username = "  ";
    EXPECT_EQ(lfs::basic_auth_header(a).value(), "Basic Z2l0OiBwdyA=");
    a.password = "";
    EXPECT_EQ(lfs::basic_auth_header(a).error(),
              (FsError{"lfs_auth", "Quillo LFS upload requires https token (password)"}));
}

TEST_F(LfsTransferTest, StagedLargeFileIsUploadedAndVerified) {
    std::string big(3 * 1024 * 1024, 'q');
    put("media/big.bin", big);
    ASSERT_TRUE(vnkn_serve::git::conflict::stage_all(dir()));
    std::string oid = sha256(big);
    EXPECT_EQ(pending(), std::vector<std::string>{oid});

    auto ok = lfs::flush_pending_uploads(dir(), origin_, auth_);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(http_->objects().at(oid), big);
    EXPECT_FALSE(fsys::exists(lfs::pending_path(open())));

    auto batches = requests_to(*http_, "/info/lfs/objects/batch");
    ASSERT_EQ(batches.size(), 1u);
    const auto& batch = batches[0];
    EXPECT_EQ(batch.head.method, "POST");
    EXPECT_EQ(batch.head.headers.get("authorization"), expected_authorization());
    EXPECT_EQ(batch.head.headers.get("accept"), "application/vnd.git-lfs+json");
    EXPECT_EQ(batch.head.headers.get("content-type"), "application/vnd.git-lfs+json");
    EXPECT_EQ(batch.body,
              R"({"operation":"upload","transfers":["basic"],"objects":[{"oid":")" + oid + R"(","size":3145728}]})");
    auto puts = requests_to(*http_, "/objects/" + oid);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].head.method, "PUT");
    EXPECT_EQ(puts[0].head.headers.get("x-upload"), "1");
    EXPECT_EQ(puts[0].head.headers.get("authorization"), std::nullopt);
    auto verifies = requests_to(*http_, "/verify");
    ASSERT_EQ(verifies.size(), 1u);
    EXPECT_EQ(verifies[0].body, R"({"oid":")" + oid + R"(","size":3145728})");
    EXPECT_EQ(verifies[0].head.headers.get("authorization"), expected_authorization());
}

TEST_F(LfsTransferTest, SizeLimitOfStaging) {
    put("huge.bin", std::string(lfs::MAX_POINTER_FILE_SIZE + 1, 'h'));
    auto r = vnkn_serve::git::conflict::stage_all(dir());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              (FsError{"lfs_object_too_large", "file huge.bin is 10485761 bytes; LFS max is 10485760 (Quillo Cloud)"}));
}

TEST_F(LfsTransferTest, WithoutPasswordNothingLeavesThePendingList) {
    std::string a = pending_object("object a");
    auto r = lfs::flush_pending_uploads(dir(), origin_, vnkn_serve::git::remote::GitRemoteAuth{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "lfs_auth");
    EXPECT_EQ(pending(), std::vector<std::string>{a});
    EXPECT_TRUE(http_->server().requests().empty());
}

TEST_F(LfsTransferTest, FailureKeepsTheFailedIdAndTheRestInOrder) {
    std::string a = pending_object("object a");
    std::string b = pending_object("object b");
    std::string c = pending_object("object c");
    http_->set_override([b](const Request& r) -> std::optional<TestReply> {
        if (r.body.find(b) != std::string::npos) return TestReply{500, {}, "boom"};
        return std::nullopt;
    });
    auto res = lfs::flush_pending_uploads(dir(), origin_, auth_);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), (FsError{"lfs_batch", "batch HTTP 500 Internal Server Error: boom"}));
    EXPECT_EQ(pending(), (std::vector<std::string>{b, c}));
    EXPECT_TRUE(http_->objects().contains(a));
    EXPECT_TRUE(requests_to(*http_, "/objects/" + c).empty());
}

TEST_F(LfsTransferTest, BatchAnswersOfEveryKind) {
    struct Case {
        std::string name;
        std::string body;  // "{oid}" stands for the id
        std::optional<FsError> error;
        bool put;
    };
    std::vector<Case> cases = {
        {"no actions", R"({"objects":[{"oid":"{oid}"}]})", std::nullopt, false},
        {"other object", R"({"objects":[{"oid":"0000"}]})", FsError{"lfs_batch", "batch response missing object"},
         false},
        {"error wins", R"({"objects":[{"oid":"{oid}","error":{"code":422,"message":"nope"},"actions":{}}]})",
         FsError{"lfs_batch", "lfs error 422: nope"}, false},
        {"upload only", R"({"objects":[{"oid":"{oid}","actions":{"upload":{"href":"{base}/objects/{oid}"}}}]})",
         std::nullopt, true},
    };
    for (const auto& c : cases) {
        std::string oid = pending_object("object for " + c.name);
        std::string body = c.body;
        for (size_t p; (p = body.find("{oid}")) != std::string::npos;) body.replace(p, 5, oid);
        for (size_t p; (p = body.find("{base}")) != std::string::npos;) body.replace(p, 6, http_->url(""));
        http_->set_override([body](const Request& r) -> std::optional<TestReply> {
            if (r.head.target.ends_with("/batch")) return TestReply{200, {}, body};
            return std::nullopt;
        });
        size_t before = http_->server().requests().size();
        auto res = lfs::flush_pending_uploads(dir(), origin_, auth_);
        if (c.error) {
            ASSERT_FALSE(res) << c.name;
            EXPECT_EQ(res.error(), *c.error) << c.name;
            EXPECT_EQ(pending().front(), oid) << c.name;
            ASSERT_TRUE(lfs::write_pending(open(), {}));
        } else {
            ASSERT_TRUE(res) << c.name << ": " << res.error().message;
            EXPECT_FALSE(fsys::exists(lfs::pending_path(open()))) << c.name;
        }
        auto all = http_->server().requests();
        bool put = std::any_of(all.begin() + static_cast<long>(before), all.end(),
                               [](const Request& r) { return r.head.method == "PUT"; });
        EXPECT_EQ(put, c.put) << c.name;
    }
}

TEST_F(LfsTransferTest, UnreadableBatchAnswers) {
    pending_object("x");
    struct Case {
        std::string body;
        std::string words;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"objects":[{"oid":"a","actions":{"upload":{}}}]})", "missing field `href`"},
             {R"({"objects":[{"oid":"a","actions":{"upload":{"href":"h","header":null}}}]})", "header"},
             {R"({"objects":[{"oid":"a","error":{"code":4294967296,"message":"m"}}]})", "code"},
             {R"({"objects":[{"oid":"a","oid":"b"}]})", "duplicate field `oid`"},
         }) {
        http_->set_override([&c](const Request&) -> std::optional<TestReply> { return TestReply{200, {}, c.body}; });
        auto res = lfs::flush_pending_uploads(dir(), origin_, auth_);
        ASSERT_FALSE(res) << c.body;
        EXPECT_EQ(res.error().code, "lfs_batch");
        EXPECT_TRUE(res.error().message.starts_with("batch json: ")) << res.error().message;
        EXPECT_NE(res.error().message.find(c.words), std::string::npos) << res.error().message;
        EXPECT_TRUE(res.error().message.ends_with("; body=" + c.body)) << res.error().message;
    }
}

TEST_F(LfsTransferTest, MissingAndForeignPendingEntriesAreDropped) {
    auto repo = open();
    std::string real = pending_object("real object");
    ASSERT_TRUE(lfs::write_pending(repo, {std::string(64, 'b'), "../../../../etc/passwd", real}));
    auto res = lfs::flush_pending_uploads(dir(), origin_, auth_);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_TRUE(http_->objects().contains(real));
    EXPECT_FALSE(fsys::exists(lfs::pending_path(repo)));
}

TEST_F(LfsTransferTest, CredentialsStayWithTheBatchOrigin) {
    std::string oid = pending_object("verify elsewhere");
    // "localhost" is the same server under another origin.
    std::string elsewhere = "http://localhost:" + std::to_string(http_->server().port()) + "/verify";
    http_->set_override([oid, elsewhere](const Request& r) -> std::optional<TestReply> {
        if (!r.head.target.ends_with("/batch")) return std::nullopt;
        return TestReply{
            200, {}, R"({"objects":[{"oid":")" + oid + R"(","actions":{"verify":{"href":")" + elsewhere + R"("}}}]})"};
    });
    ASSERT_TRUE(lfs::flush_pending_uploads(dir(), origin_, auth_));
    auto verifies = requests_to(*http_, "/verify");
    ASSERT_EQ(verifies.size(), 1u);
    EXPECT_EQ(verifies[0].head.headers.get("authorization"), std::nullopt);
}

TEST_F(LfsTransferTest, CredentialsInTheUrlStayOutOfMessages) {
    pending_object("secret test");
    const std::string url = "http://alice:S3CRET@127.0.0.1:1/notes.git";
    ::setenv("QUILLO_CLOUD_GIT_ORIGIN", "http://alice:S3CRET@127.0.0.1:1", 1);
    auto res = lfs::flush_pending_uploads(dir(), url, auth_);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().code, "lfs_batch");
    EXPECT_TRUE(res.error().message.starts_with("batch request: ")) << res.error().message;
    EXPECT_EQ(res.error().message.find("S3CRET"), std::string::npos) << res.error().message;
    EXPECT_NE(res.error().message.find("http://***@127.0.0.1:1/"), std::string::npos) << res.error().message;
}

class LfsSmudgeTest : public LfsTransferTest {
protected:
    std::string pointer_for(const std::string& bytes) { return lfs::format_pointer(sha256(bytes), bytes.size()); }
};

TEST_F(LfsSmudgeTest, PointerFilesAreReplacedOnlyInsideTheWorkTree) {
    std::string content(3000, 'c');
    std::string oid = sha256(content);
    http_->put_object(oid, content);
    put("docs/a.bin", pointer_for(content));
    put("__vantle/cache/p.bin", pointer_for(content));
    put("node_modules/p.bin", pointer_for(content));
    std::string long_text = pointer_for(content) + std::string(1025, ' ');
    put("long.bin", long_text);
    // A link out of the work tree is never followed.
    TempDir outside;
    write(outside.path() / "p.bin", pointer_for(content));
    fsys::create_directory_symlink(outside.path(), dir() / "linked");

    auto ok = lfs::smudge_workdir(dir(), origin_, auth_);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(get("docs/a.bin"), content);
    EXPECT_EQ(get("__vantle/cache/p.bin"), pointer_for(content));
    EXPECT_EQ(get("node_modules/p.bin"), pointer_for(content));
    EXPECT_EQ(get("long.bin"), long_text);
    EXPECT_EQ(read(outside.path() / "p.bin"), pointer_for(content));
    EXPECT_EQ(read(lfs::object_path(open(), oid)), content);

    // Objects already in the store need no server and no password.
    put("docs/again.bin", pointer_for(content));
    size_t before = http_->server().requests().size();
    ASSERT_TRUE(lfs::smudge_workdir(dir(), origin_, vnkn_serve::git::remote::GitRemoteAuth{}));
    EXPECT_EQ(get("docs/again.bin"), content);
    EXPECT_EQ(http_->server().requests().size(), before);
}

TEST_F(LfsSmudgeTest, BytesThatAreNotTheObjectNeverEnterTheStore) {
    std::string content(2000, 'r');
    std::string oid = sha256(content);
    http_->put_object(oid, std::string(2000, 'X'));  // right size, wrong content
    put("a.bin", pointer_for(content));
    auto res = lfs::smudge_workdir(dir(), origin_, auth_);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().code, "lfs_download");
    EXPECT_EQ(get("a.bin"), pointer_for(content));
    auto object = lfs::object_path(open(), oid);
    EXPECT_FALSE(fsys::exists(object));
    for (auto& e : fsys::directory_iterator(object.parent_path())) ADD_FAILURE() << "left behind: " << e.path();

    http_->put_object(oid, std::string(500'000, 'r'));  // longer than the pointer says: cut off
    res = lfs::smudge_workdir(dir(), origin_, auth_);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), (FsError{"lfs_download", "object " + oid + " is longer than its 2000 bytes"}));
    EXPECT_FALSE(fsys::exists(object));
}

TEST_F(LfsSmudgeTest, UnknownObjectStopsTheWalk) {
    std::string content(100, 'u');
    put("a.bin", pointer_for(content));
    auto res = lfs::smudge_workdir(dir(), origin_, auth_);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), (FsError{"lfs_batch", "download error 404: Object does not exist"}));
}

TEST_F(LfsSmudgeTest, NotACloudOriginDoesNothing) {
    put("a.bin", pointer_for("x"));
    ASSERT_TRUE(lfs::smudge_workdir(dir(), "https://elsewhere.example/notes.git", auth_));
    EXPECT_EQ(get("a.bin"), pointer_for("x"));
    EXPECT_TRUE(http_->server().requests().empty());
}

TEST_F(LfsSmudgeTest, SyncUploadsBeforePushAndCloneDownloads) {
    std::string big(2 * 1024 * 1024 + 5, 'z');
    put("media/big.bin", big);
    put("note.md", "text\n");
    ASSERT_TRUE(vnkn_serve::git::conflict::stage_all(dir()));
    ASSERT_EQ(git(dir(), "commit -q -m big"), 0);
    auto synced = vnkn_serve::git::sync::sync(dir(), std::nullopt, std::nullopt, auth_, std::nullopt);
    ASSERT_TRUE(synced) << synced.error().message;
    EXPECT_EQ(synced->state, "ok");
    EXPECT_EQ(http_->objects().at(sha256(big)), big);
    // The object went up before the push.
    auto all = http_->server().requests();
    auto put_at = std::find_if(all.begin(), all.end(), [](const Request& r) { return r.head.method == "PUT"; });
    auto push_at = std::find_if(all.begin(), all.end(), [](const Request& r) {
        return r.head.target.find("git-receive-pack") != std::string::npos;
    });
    ASSERT_NE(put_at, all.end());
    ASSERT_NE(push_at, all.end());
    EXPECT_LT(put_at - all.begin(), push_at - all.begin());

    TempDir clones;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto cloned =
        vnkn_serve::git::repo::clone_repo_with_flag(origin_, clones.path() / "copy", auth_, std::nullopt, flag);
    ASSERT_TRUE(cloned) << cloned.error().message;
    EXPECT_EQ(read(clones.path() / "copy" / "media" / "big.bin"), big);
    auto lines = vnkn_serve::git_log::HUB().snapshot_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Resolving LFS objects…"), lines.end());
    // The smudged file reads as unchanged; only the default attributes file is new.
    EXPECT_EQ(vnkn_serve::git::status::status(clones.path() / "copy")->porcelain, "?? .gitattributes");
}

}  // namespace

namespace {

struct SilentTransferCase {
    std::string name;
    bool upload;
    bool cancel;
    std::string code, words;
};

}  // namespace

TEST_F(LfsSmudgeTest, TransfersToASilentServerStallOutOrEndOnCancellation) {
    test_support::SilentServer silent;
    const std::string content = "large file bytes";
    const std::string oid = sha256(content);
    // The batch sends every transfer to a server that takes the connection and never answers.
    http_->set_override([&](const Request& r) -> std::optional<TestReply> {
        if (!r.head.target.ends_with("/batch")) return std::nullopt;
        const std::string action = r.body.find("\"upload\"") != std::string::npos ? "upload" : "download";
        return TestReply{200,
                         {},
                         R"({"objects":[{"oid":")" + oid + R"(","size":)" + std::to_string(content.size()) +
                             R"(,"actions":{")" + action + R"(":{"href":")" + silent.url("/objects/" + oid) +
                             R"("}}}]})"};
    });
    const SilentTransferCase cases[] = {
        {"upload stalls", true, false, "lfs_upload", "http request timed out: PUT "},
        {"upload cancelled", true, true, "lfs_upload", "http request cancelled: PUT "},
        {"download stalls", false, false, "lfs_download", "http request timed out: GET "},
        {"download cancelled", false, true, "lfs_download", "http request cancelled: GET "},
    };
    bool pending_made = false;
    for (const auto& c : cases) {
        vnkn_serve::git::remote::TransferLimits limits;
        const int accepted_before = silent.accepted();
        if (c.cancel)
            limits.cancelled = [&] { return silent.accepted() > accepted_before; };  // once it is connected
        else
            limits.stall = std::chrono::seconds(1);
        vnkn_serve::git::Status res;
        if (c.upload) {
            // A failed upload keeps the object pending for the next case.
            if (!std::exchange(pending_made, true)) pending_object(content);
            res = lfs::flush_pending_uploads(dir(), origin_, auth_, limits);
        } else {
            // The uploads left the object in the local store: only a missing one is fetched.
            std::error_code ec;
            fsys::remove(lfs::object_path(open(), oid), ec);
            put("a.bin", pointer_for(content));
            res = lfs::smudge_workdir(dir(), origin_, auth_, limits);
        }
        ASSERT_FALSE(res) << c.name;
        EXPECT_EQ(res.error().code, c.code) << c.name;
        EXPECT_NE(res.error().message.find(c.words), std::string::npos) << c.name << ": " << res.error().message;
        if (!c.upload) {
            EXPECT_EQ(get("a.bin"), pointer_for(content)) << c.name;
            EXPECT_FALSE(fsys::exists(lfs::object_path(open(), oid))) << c.name;
        }
    }
}
