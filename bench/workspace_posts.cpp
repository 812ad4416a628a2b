// POST /api/workspace/posts of a running `quillo httpd` over workspaces of 1,000 and 10,000 posts,
// beside sqlite3 (the command-line shell, one process kept running, an in-memory table of the same
// rows without an index) answering the same query: drafts and "_" paths left out, posts carrying
// any of two tags (another pair each round, so the index's kept listings never answer), newest
// first, a page of 50 after 20, with the matching count, every column of the page written as JSON.
// The rows come from the service's own listing, so both hold the same posts. Rounds take turns
// (who goes first alternates); the answers are compared (count and ids in order). Prints the
// median ms per query of both, the ratio (goal: at most 2x sqlite's time), the growth from 1,000
// to 10,000 posts (goal: linear, at most 10x), and, named as such, the warm figure of a query
// asked again.
//   build/bench/bench_workspace_posts

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/proc/child.hpp"
#include "support/quillo_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 21;
constexpr std::uint64_t kOffset = 20;
constexpr std::uint64_t kLimit = 50;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench_workspace_posts: %s\n", why.c_str());
    std::exit(1);
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// RFC 3339 in UTC.
std::string utc_text(long seconds) {
    const std::time_t t = seconds;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Posts in ten folders, each of two tags out of seven, one in thirteen a draft, all times distinct.
void write_workspace(const fs::path& root, int posts) {
    write(root / "__vantle/vantle.yaml", "");
    for (int i = 0; i < posts; ++i) {
        const std::string n = std::to_string(i);
        const long created = 1600000000L + 60L * i;
        const long updated = 1600000000L + 60L * ((i * 7919L) % posts);
        std::string text = "---\nid: post" + n + "\ntitle: Post " + n + "\ncreated_at: " + utc_text(created) +
                           "\nupdated_at: " + utc_text(updated) + "\nweight: " + std::to_string(i % 3) + "\ntags: [t" +
                           std::to_string(i % 7) + ", t" + std::to_string((i / 7) % 7) + "]\n" +
                           (i % 13 == 0 ? "draft: true\n" : "") + "---\n\n# Post " + n + "\n\n";
        for (int p = 0; p < 20; ++p) text += "A paragraph of the post with a few words in it, number " + n + ".\n\n";
        write(root / ("f" + std::to_string(i % 10)) / ("post" + n + ".md"), text);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string sql_text(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// One page of an answer: the matching count and the ids in order.
struct Page {
    std::uint64_t total = 0;
    std::vector<std::string> ids;
    bool operator==(const Page&) const = default;
};

class Service {
public:
    explicit Service(const fs::path& ws) : ws_(ws), server_({"VNKN_LOG=", "NO_COLOR=1"}), client_(server_.port()) {
        auto opened = post("/api/workspace/open", Value::object({{"workDir", ws.string()}}));
        if (opened.status != 200) die("open failed: " + opened.body);
    }
    test_support::RawResponse post(const std::string& route, const Value& body) {
        client_.send(test_support::request("POST", route, "Content-Type: application/json\r\n", body.dump()));
        auto r = client_.read_response(false, std::chrono::minutes(5));
        if (!r) die("no answer from " + route);
        return *r;
    }
    Value listing(base::json::Object fields) {
        fields["workDir"] = ws_.string();
        auto r = post("/api/workspace/posts", Value(std::move(fields)));
        auto v = base::json::parse(r.body);
        if (r.status != 200 || !v) die("posts failed: " + r.body);
        return *v->find("data");
    }

private:
    fs::path ws_;
    test_support::ServerProcess server_;
    test_support::RawClient client_;
};

class Sqlite {
public:
    Sqlite() {
        auto child = base::proc::Child::spawn({.argv = {"sqlite3", "-batch", ":memory:"}});
        if (!child) die("sqlite3: " + child.error().display_chain());
        child_.emplace(std::move(*child));
        child_->set_max_line_bytes(64u << 20);
    }
    // Runs the statements; the lines they print.
    std::vector<std::string> run(const std::string& sql) {
        const auto deadline = Clock::now() + std::chrono::minutes(5);
        if (auto w = child_->write_all(sql + "\n.print __end__\n", deadline); !w) die(w.error().display_chain());
        std::vector<std::string> lines;
        for (;;) {
            auto line = child_->read_line(deadline);
            if (!line || line->kind != base::proc::ReadLine::Kind::Line) die("sqlite3 stopped answering");
            if (line->stream == base::proc::Stream::Err) die("sqlite3: " + line->text);
            if (line->text == "__end__") return lines;
            lines.push_back(std::move(line->text));
        }
    }

private:
    std::optional<base::proc::Child> child_;
};

// Every post of the listing (drafts included) into the table `posts`.
void load_rows(Service& service, Sqlite& db) {
    std::string sql =
        "CREATE TABLE posts(id TEXT, title TEXT, logical_path TEXT, dir TEXT, slug TEXT, summary TEXT, "
        "created_at INTEGER, updated_at INTEGER, draft INTEGER, tags TEXT, weight INTEGER);\nBEGIN;\n";
    for (std::uint64_t offset = 0;; offset += 500) {
        const Value page = service.listing({{"includeDraft", true}, {"offset", offset}, {"limit", 500}});
        const auto& items = page.find("items")->as_array();
        for (const auto& p : items) {
            auto text = [&](const char* key) { return sql_text(p.find(key)->as_string()); };
            std::string tags = ",";
            for (const auto& t : p.find("tags")->as_array()) tags += t.as_string() + ",";
            sql += "INSERT INTO posts VALUES(" + text("id") + "," + text("title") + "," + text("logicalPath") + "," +
                   text("dir") + "," + text("slug") + "," + text("summary") + "," + p.find("createdAt")->dump() + "," +
                   p.find("updatedAt")->dump() + "," + (p.find("draft")->as_bool() ? "1" : "0") + "," + sql_text(tags) +
                   "," + p.find("weight")->dump() + ");\n";
        }
        if (items.size() < 500) break;
    }
    db.run(sql + "COMMIT;\n.mode json");
}

// The two tags of a query: the index keeps the listing of each query it answered (paging aside),
// so every timed round asks for another pair and neither side answers one it answered before.
struct TagPair {
    std::string first;
    std::string second;
};

TagPair tag_pair(int round) {
    int n = round % 21;
    for (int a = 0; a < 7; ++a) {
        for (int b = a + 1; b < 7; ++b) {
            if (n-- == 0) return {"t" + std::to_string(a), "t" + std::to_string(b)};
        }
    }
    return {"t0", "t1"};
}

Page sqlite_page(Sqlite& db, const TagPair& tags) {
    const std::string where = "draft = 0 AND instr(logical_path, '/_') = 0 AND (instr(tags, '," + tags.first +
                              ",') > 0 OR instr(tags, '," + tags.second + ",') > 0)";
    const auto lines = db.run("SELECT count(*) AS total FROM posts WHERE " + where +
                              ";\nSELECT id, title, logical_path, dir, slug, summary, created_at, updated_at, draft, "
                              "tags, weight FROM posts WHERE " +
                              where + " ORDER BY created_at DESC LIMIT " + std::to_string(kLimit) + " OFFSET " +
                              std::to_string(kOffset) + ";");
    std::string json;
    for (const auto& l : lines) json += l;
    // Two JSON arrays one after the other: the count, then the page.
    const std::size_t split = json.find(']') + 1;
    auto count = base::json::parse(json.substr(0, split));
    auto rows = base::json::parse(json.substr(split));
    if (!count || !rows) die("sqlite3 printed no JSON: " + json.substr(0, 200));
    Page page{count->as_array().at(0).find("total")->as_u64(), {}};
    for (const auto& r : rows->as_array()) page.ids.push_back(r.find("id")->as_string());
    return page;
}

Page service_page(Service& service, const TagPair& tags) {
    const Value data = service.listing({{"tags", Value::array({tags.first, tags.second})},
                                        {"orderBy", "created_at"},
                                        {"offset", kOffset},
                                        {"limit", kLimit}});
    Page page{data.find("total")->as_u64(), {}};
    for (const auto& item : data.find("items")->as_array()) page.ids.push_back(item.find("id")->as_string());
    return page;
}

struct Figures {
    double service_ms;
    double sqlite_ms;
    double warm_service_ms;  // the round's query again: the index answers from the listing it kept
};

Figures measure(int posts) {
    test_support::TempDir ws("quillo-bench-posts");
    write_workspace(ws.path(), posts);
    Service service(ws.path());
    Sqlite db;
    load_rows(service, db);

    auto timed = [](auto&& query, const Page& expected) {
        const auto start = Clock::now();
        const Page page = query();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!(page == expected)) die("the answers differ");
        return ms;
    };
    std::vector<double> service_ms, sqlite_ms, warm_ms;
    for (int round = 0; round < kRounds; ++round) {
        const TagPair tags = tag_pair(round);
        // The answer both must give, asked of sqlite3 first (it keeps pages, never answers).
        const Page expected = sqlite_page(db, tags);
        if (expected.ids.size() != kLimit) die("the query matches too few posts");
        auto ours = [&] { return timed([&] { return service_page(service, tags); }, expected); };
        auto theirs = [&] { return timed([&] { return sqlite_page(db, tags); }, expected); };
        if (round % 2 == 0) {
            service_ms.push_back(ours());
            sqlite_ms.push_back(theirs());
        } else {
            sqlite_ms.push_back(theirs());
            service_ms.push_back(ours());
        }
        warm_ms.push_back(ours());
    }
    return {median(service_ms), median(sqlite_ms), median(warm_ms)};
}

}  // namespace

int main() {
    const Figures small = measure(1000);
    const Figures large = measure(10000);
    for (auto [posts, f] : {std::pair{1000, small}, std::pair{10000, large}}) {
        std::printf(
            "%6d posts: quillo %7.3f ms/query, sqlite3 %7.3f ms/query, ratio %.2f (goal <= 2); "
            "warm quillo (the query again) %7.3f ms/query\n",
            posts, f.service_ms, f.sqlite_ms, f.service_ms / f.sqlite_ms, f.warm_service_ms);
    }
    std::printf("10,000 / 1,000 posts, quillo: %.2fx (goal: linear, <= 10x); sqlite3: %.2fx\n",
                large.service_ms / small.service_ms, large.sqlite_ms / small.sqlite_ms);
}
