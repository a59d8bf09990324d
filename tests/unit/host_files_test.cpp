// Host files written and read whole: through short reads and writes, up to a
// limit, and never waiting on what is not a regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "host_files.h"
#include "unit/test_files.h"

namespace fs = std::filesystem;

namespace {

// Bytes that differ from one position to the next, so that a lost or
// repeated chunk shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class HostFilesTest : public ::testing::Test {
protected:
    void SetUp() override { work_ = MakeTemporaryFolder("host_files_test"); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }
    fs::path work_;
};

TEST_F(HostFilesTest, AFileIsReadWholeUpToTheLimitAndNotAByteMore) {
    struct Case {
        size_t size;
        size_t limit;
        bool read;
    };
    // Sizes around the first read's chunk (64 KB), and limits at and one below the size.
    const Case cases[] = {
        {0, 0, true},           {1, 1, true},           {1, 0, false},
        {65536, 65536, true},   {65537, SIZE_MAX, true}, {65537, 65536, false},
        {300000, 300000, true}, {300000, 299999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        const fs::path path = work_ / "file";
        WriteFile(path, Pattern(c.size));
        std::string bytes = "left over";
        errno = 0;
        EXPECT_EQ(standin::ReadHostFile(path.string(), &bytes, c.limit), c.read);
        if (c.read) {
            EXPECT_TRUE(bytes == Pattern(c.size));
        } else {
            EXPECT_EQ(errno, EFBIG);
            EXPECT_TRUE(bytes.empty());
        }
    }
}

void Interrupt(int) {}

TEST_F(HostFilesTest, APipeIsReadAndWrittenWholeThroughShortCallsAndInterruptions) {
    // More than a pipe holds, so that the writer waits for the reader; both
    // are interrupted by a signal over and over, which cuts their calls short.
    const std::string sent = Pattern(1 << 20);
    struct sigaction interrupt = {}, previousInterrupt;
    interrupt.sa_handler = Interrupt;  // no SA_RESTART: a call interrupted returns
    ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previousInterrupt), 0);
    // A writer cut off by the limit meets a closed pipe: an error, not a signal.
    void (*const previousPipe)(int) = signal(SIGPIPE, SIG_IGN);
    for (size_t limit : {sent.size(), sent.size() - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        bool written = false;
        std::atomic<bool> done{false};
        std::thread writer([&] {
            written = standin::WriteAll(ends[1], sent.data(), sent.size());
            close(ends[1]);
        });
        const pthread_t reader = pthread_self(), writing = writer.native_handle();
        std::thread pester([&] {
            while (!done) {
                pthread_kill(reader, SIGUSR1);
                pthread_kill(writing, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        std::string received;
        const bool read = standin::ReadAll(ends[0], &received, limit);
        const int error = errno;
        close(ends[0]);  // a writer cut off by the limit stops here
        done = true;
        pester.join();
        writer.join();
        if (limit == sent.size()) {
            EXPECT_TRUE(read) << std::strerror(error);
            EXPECT_TRUE(written);
            EXPECT_TRUE(received == sent) << received.size() << " bytes received";
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, EFBIG);
        }
    }
    signal(SIGPIPE, previousPipe);
    sigaction(SIGUSR1, &previousInterrupt, nullptr);
}

TEST_F(HostFilesTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    fs::create_directory(work_ / "folder");
    ASSERT_EQ(mkfifo((work_ / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {{"folder", EISDIR}, {"fifo", EINVAL}, {"missing", ENOENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        errno = 0;
        EXPECT_FALSE(standin::ReadHostFile((work_ / c.name).string(), &bytes));
        EXPECT_EQ(errno, c.error);
    }
}

}  // namespace
