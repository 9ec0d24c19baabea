// The named mutex of the Linux backend: every user of the bench PC gets it, every holder
// in a program shares it, and it ends with the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/linux/hidapi_platform.h"

namespace {

// A name of this test's own, so that bench programs running meanwhile do not count.
std::string TestName()
{
    return "HidBenchTestMutex" + std::to_string((long)getpid());
}

// Whether someone holds the lock: an exclusive lock cannot then be had.
bool Held(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

const uid_t kOtherUser = 65534; // nobody

} // namespace

TEST(NamedMutex, AnotherUserCreatesItWhileTheFirstHoldsIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root to switch to";
    const std::string name = TestName();
    CHidapiPlatform platform;
    HANDLE mine = platform.CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool switched = setgroups(0, nullptr) == 0 && setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0;
        std::string path = NamedMutexPath(name.c_str());
        bool existed = access(path.c_str(), F_OK) == 0;
        HANDLE theirs = switched ? platform.CreateNamedMutex(name.c_str()) : 0;
        // The path goes back for clean-up when this process made the file.
        std::string message = existed || !theirs ? std::string() : path;
        ssize_t written = write(report[1], message.data(), message.size());
        (void)written;
        _exit(!switched ? 2 : theirs ? 0 : 1);
    }
    close(report[1]);
    char buffer[4096];
    ssize_t n = read(report[0], buffer, sizeof buffer);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (n > 0)
        unlink(std::string(buffer, (size_t)n).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not switch to uid " << kOtherUser;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second user could not create the lock while the first held it";

    platform.CloseNamedMutex(mine);
    unlink(NamedMutexPath(name.c_str()).c_str());
}

TEST(NamedMutex, HoldersShareOneLockThatEndsWithTheProcess)
{
    const std::string name = TestName();
    const std::string path = NamedMutexPath(name.c_str());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(NamedMutexPath("a/b"), "");

    // Both device objects of a program hold it; it lasts until the last lets go.
    CHidapiPlatform platform;
    HANDLE reader = platform.CreateNamedMutex(name.c_str());
    HANDLE converter = platform.CreateNamedMutex(name.c_str());
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(converter, nullptr);
    EXPECT_TRUE(Held(path));
    platform.CloseNamedMutex(reader);
    EXPECT_TRUE(Held(path));
    platform.CloseNamedMutex(converter);
    EXPECT_FALSE(Held(path));

    // A program that is killed leaves no lock behind.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE h = platform.CreateNamedMutex(name.c_str());
        char c = h ? 1 : 0;
        ssize_t written = write(ready[1], &c, 1);
        (void)written;
        for (;;)
            pause();
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(c, 1);
    EXPECT_TRUE(Held(path));
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(Held(path));
    unlink(path.c_str());
}
