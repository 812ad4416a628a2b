#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Outcome {
    std::string out;
    int status;
};

Outcome run_quillo(const std::string& args) {
    std::string cmd = std::string(QUILLO_BINARY_DIR) + "/vnkn-serve/quillo " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    Outcome o{{}, -1};
    if (!p) return o;
    std::array<char, 256> buf{};
    while (auto n = std::fread(buf.data(), 1, buf.size(), p)) o.out.append(buf.data(), n);
    o.status = WEXITSTATUS(pclose(p));
    return o;
}

}  // namespace

TEST(Cli, PingPrintsPong) {
    auto o = run_quillo("ping");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "PONG\n");
}

TEST(Cli, UnknownCommandIsAUsageError) {
    EXPECT_EQ(run_quillo("frobnicate").status, 2);
}
