/*
 * Runs whole-buffer writes and reads over pipes, where the system may take or give only part of
 * the bytes in one call. Writes must go on until all is written, from one text or from many parts
 * in order, and reads until the end or past a limit. Where the data outgrows the pipe, a second
 * thread reads while the test writes. /dev/null opened read-only serves to provoke a write error.
 */
#include "base/os/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/os/read_to_end.hpp"
#include "base/os/unique_fd.hpp"

TEST(WriteAll, WritesMoreThanAPipeTakesAtOnce) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    base::os::UniqueFd read_end(ends[0]);
    base::os::UniqueFd write_end(ends[1]);
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::string received;
    // The reader must run before the write starts: 1 MiB does not fit in the pipe, so the write
    // would block for good with nobody reading.
    std::thread reader([&] { received = base::os::read_to_end(read_end.get(), 0).value_or("failed"); });
    EXPECT_TRUE(base::os::write_all(write_end.get(), bytes));
    // The reader sees the end only once the write end is closed; joining it before that would
    // hang.
    write_end.reset();
    reader.join();
    EXPECT_EQ(received, bytes);
}

TEST(WriteAll, AnswersTheSystemsError) {
    base::os::UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(read_only);
    EXPECT_EQ(base::os::write_all(read_only.get(), "x").error(), std::errc::bad_file_descriptor);
    EXPECT_TRUE(base::os::write_all(read_only.get(), ""));  // nothing to write: no write at all
}

TEST(ReadToEnd, StopsOnceMoreThanItsLimitCame) {
    auto read_with_limit = [](std::size_t limit, std::uint64_t hint) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        base::os::UniqueFd read_end(ends[0]);
        base::os::UniqueFd write_end(ends[1]);
        // 5,000 bytes fit in a pipe, so this write can finish before reading starts and needs no
        // thread.
        EXPECT_TRUE(base::os::write_all(write_end.get(), std::string(5000, 'x')));
        write_end.reset();
        return base::os::read_to_end(read_end.get(), hint, limit);
    };
    // The hints lie below, at and above the true size and must not change the result. The limit is
    // inclusive: 5,000 bytes pass a limit of 5,000 and fail one of 4,999.
    for (std::uint64_t hint : {0u, 10u, 5000u, 9000u}) {
        EXPECT_EQ(read_with_limit(5000, hint).value_or("failed"), std::string(5000, 'x')) << hint;
        EXPECT_EQ(read_with_limit(4999, hint).error(), std::errc::file_too_large) << hint;
    }
}

TEST(WriteAll, GathersPartsInOrderBeyondOneWritesLimit) {
    // More parts than one write takes, empty ones among them, and more bytes than a pipe holds,
    // so that writes end inside a part.
    std::vector<std::string> texts;
    // Every fifth part is empty and the others run from 1 to 700 bytes in changing letters, so a
    // part lost, repeated or out of order shows in the comparison.
    for (std::size_t i = 0; i < 3000; ++i) texts.push_back(i % 5 == 0 ? "" : std::string(1 + i % 700, 'a' + i % 26));
    std::vector<std::string_view> parts(texts.begin(), texts.end());
    std::string whole;
    for (const auto& text : texts) whole += text;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    base::os::UniqueFd read_end(ends[0]);
    base::os::UniqueFd write_end(ends[1]);
    std::string received;
    std::thread reader([&] { received = base::os::read_to_end(read_end.get(), 0).value_or("failed"); });
    EXPECT_TRUE(base::os::write_all(write_end.get(), std::span<const std::string_view>(parts)));
    write_end.reset();
    reader.join();
    EXPECT_EQ(received, whole);

    base::os::UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // The empty part ahead of "x" must not end the write early as a success: the error has to come
    // from "x".
    const std::string_view some[] = {"", "x"};
    EXPECT_EQ(base::os::write_all(read_only.get(), std::span<const std::string_view>(some)).error(),
              std::errc::bad_file_descriptor);
    // With only the empty part left there is nothing to write, so the read-only descriptor gives
    // no error.
    EXPECT_TRUE(base::os::write_all(read_only.get(), std::span<const std::string_view>(some).first(1)));
}
