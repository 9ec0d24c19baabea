// data.ini when the save goes wrong: every system call of the save failing in turn, a
// disk that fills up after every number of bytes, and a file that could not be read at
// start. Each time the previous file must stay whole, no temporary file may be left
// beside it, and the operator must be told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#endif

#include "app/hidbench_dlg.h"
#include "app/profile.h"
#include "app/texts.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

#ifdef __linux__

// The save's system calls, wrapped: while armed, the n-th of them (counted from arming)
// fails. Only calls on the temporary file that mkstemp made are counted, so nothing else
// in the process is touched.
namespace {
struct Injector {
    bool armed = false;
    int failAt = 0;        // 1-based; 0: count only
    int calls = 0;
    int tempFd = -1;
    std::vector<std::string> names;   // the calls counted, in order
    bool Fail(const char* name)
    {
        names.push_back(name);
        return armed && ++calls == failAt;
    }
};
Injector g_inject;
// While it names a file, opening that file for reading fails as a denied permission does.
std::string g_unreadable;

template <typename F>
F Real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {
int mkstemp(char* templ)
{
    static auto real = Real<int (*)(char*)>("mkstemp");
    if (g_inject.armed && g_inject.Fail("mkstemp")) {
        errno = ENOSPC;
        return -1;
    }
    int fd = real(templ);
    if (g_inject.armed)
        g_inject.tempFd = fd;
    return fd;
}
int fchmod(int fd, mode_t mode)
{
    static auto real = Real<int (*)(int, mode_t)>("fchmod");
    if (g_inject.armed && fd == g_inject.tempFd && g_inject.Fail("fchmod")) {
        errno = EPERM;
        return -1;
    }
    return real(fd, mode);
}
ssize_t write(int fd, const void* buffer, size_t count)
{
    static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    if (g_inject.armed && fd == g_inject.tempFd && g_inject.Fail("write")) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, count);
}
int fsync(int fd)
{
    static auto real = Real<int (*)(int)>("fsync");
    if (g_inject.armed && fd == g_inject.tempFd && g_inject.Fail("fsync")) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
int close(int fd)
{
    static auto real = Real<int (*)(int)>("close");
    if (g_inject.armed && fd == g_inject.tempFd && g_inject.Fail("close")) {
        // The descriptor goes away all the same, as close does on an error.
        real(fd);
        errno = EIO;
        return -1;
    }
    return real(fd);
}
FILE* fopen(const char* path, const char* mode)
{
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen");
    if (!g_unreadable.empty() && g_unreadable == path && mode[0] == 'r') {
        errno = EACCES;
        return nullptr;
    }
    return real(path, mode);
}
int rename(const char* from, const char* to)
{
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    if (g_inject.armed && g_inject.Fail("rename")) {
        errno = EXDEV;
        return -1;
    }
    return real(from, to);
}
}

namespace {

class StoreFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/hidbench-store-XXXXXX";
        ASSERT_NE(mkdtemp(&templ[0]), nullptr);
        m_dir = templ;
        m_path = m_dir + "/data.ini";
        // The file as the last session left it.
        CTestHost host;
        CHidBenchDlg dlg(host, m_bus, m_clock, m_path);
        dlg.OnInitDialog();
        dlg.InsertRow("读卡", "03 20 52", 1, 1);
        dlg.InsertRow("防冲突", "02 21", 0, 2);
        dlg.OnDestroy();
        ASSERT_TRUE(host.m_boxes.empty());
        ASSERT_TRUE(ReadWholeFile(m_path, &m_previous));
    }
    void TearDown() override
    {
        for (const std::string& f : Files())
            unlink((m_dir + "/" + f).c_str());
        rmdir(m_dir.c_str());
    }

    std::vector<std::string> Files()
    {
        std::vector<std::string> files;
        if (DIR* d = opendir(m_dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    files.push_back(e->d_name);
            closedir(d);
        }
        return files;
    }

    // A session that changed the list; its end saves, with the fault in place.
    template <typename Fault>
    void SaveWith(Fault arm, bool* failed)
    {
        CTestHost host;
        CHidBenchDlg dlg(host, m_bus, m_clock, m_path);
        dlg.OnInitDialog();
        ASSERT_EQ(host.ListCount(), 2);
        dlg.InsertRow("选卡", "06 22 11 22 33 44", 1, 3);
        arm();
        dlg.OnDestroy();
        g_inject.armed = false;
        *failed = !host.m_boxes.empty();
        if (*failed) {
            EXPECT_EQ(host.m_boxes.size(), 1u);
            EXPECT_EQ(host.m_boxes[0].text.find(TXT_SAVE_FAILED), 0u) << host.m_boxes[0].text;
            EXPECT_EQ(host.m_boxes[0].title, TXT_TITLE_NOTICE);
        }
    }

    void ExpectPreviousFileWhole()
    {
        std::string now;
        ASSERT_TRUE(ReadWholeFile(m_path, &now));
        EXPECT_EQ(now, m_previous);
        EXPECT_EQ(Files(), std::vector<std::string>{"data.ini"}) << "a temporary file was left behind";
    }

    void ExpectSavedWithThreeRows()
    {
        CTestHost host;
        CHidBenchDlg dlg(host, m_bus, m_clock, m_path);
        dlg.OnInitDialog();
        EXPECT_EQ(host.ListCount(), 3);
        EXPECT_EQ(Files(), std::vector<std::string>{"data.ini"});
    }

    CSimBus m_bus;
    CFakeClock m_clock;
    std::string m_dir, m_path, m_previous;
};

} // namespace

TEST_F(StoreFaults, EachSystemCallOfTheSaveFailingLeavesThePreviousFile)
{
    // First count the calls of a save that goes through.
    g_inject = Injector();
    bool failed = true;
    {
        // Counting only: armed with no call to fail.
        SaveWith([] { g_inject.armed = true; }, &failed);
        ASSERT_FALSE(failed);
    }
    std::vector<std::string> names = g_inject.names;
    ASSERT_GE(names.size(), 5u) << "mkstemp, write, fsync, close and rename at least";
    std::string list;
    for (const std::string& n : names)
        list += " " + n;
    printf("the save's calls:%s\n", list.c_str());
    // Back to the file of the last session.
    {
        FILE* f = fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(m_previous.data(), 1, m_previous.size(), f);
        fclose(f);
    }
    for (size_t n = 1; n <= names.size(); ++n) {
        SCOPED_TRACE("fails: " + names[n - 1] + " (call " + std::to_string(n) + ")");
        g_inject = Injector();
        SaveWith([n] {
            g_inject.armed = true;
            g_inject.failAt = (int)n;
        }, &failed);
        EXPECT_TRUE(failed) << "the operator must be told";
        ExpectPreviousFileWhole();
    }
    // With the faults gone the save goes through.
    g_inject = Injector();
    SaveWith([] {}, &failed);
    EXPECT_FALSE(failed);
    ExpectSavedWithThreeRows();
}

TEST_F(StoreFaults, DiskFullAfterEveryByteLeavesThePreviousFile)
{
    // The size the new file would have.
    std::string expected;
    {
        CTestHost host;
        CHidBenchDlg dlg(host, m_bus, m_clock, m_path);
        dlg.OnInitDialog();
        dlg.InsertRow("选卡", "06 22 11 22 33 44", 1, 3);
        std::string other = m_dir + "/measure.ini";
        dlg.m_iniPath = other;
        ASSERT_TRUE(dlg.SaveList());
        ASSERT_TRUE(ReadWholeFile(other, &expected));
        unlink(other.c_str());
    }
    // A file size limit stands for the full disk: writes past it fail with EFBIG.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (size_t room = 0; room < expected.size(); ++room) {
        SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(expected.size()) + " bytes");
        bool failed = false;
        SaveWith([&] {
            struct rlimit limit = saved;
            limit.rlim_cur = room;
            setrlimit(RLIMIT_FSIZE, &limit);
        }, &failed);
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(failed);
        ExpectPreviousFileWhole();
        if (HasFailure())
            break;
    }
    sigaction(SIGXFSZ, &old, nullptr);
    bool failed = true;
    SaveWith([] {}, &failed);
    EXPECT_FALSE(failed);
    ExpectSavedWithThreeRows();
}

TEST_F(StoreFaults, FileThatCouldNotBeReadAtStartIsNotSavedOver)
{
    // The list comes up empty; neither that empty list nor an edited one may take the
    // place of the rows the file still holds.
    struct {
        const char* what;
        bool addRow;
    } cases[] = {{"closed as it came up", false}, {"a row added", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestHost host;
        g_unreadable = m_path;
        {
            CHidBenchDlg dlg(host, m_bus, m_clock, m_path);
            dlg.OnInitDialog();
            EXPECT_EQ(host.ListCount(), 0);
            if (c.addRow)
                dlg.InsertRow("选卡", "06 22 11 22 33 44", 1, 3);
            dlg.OnDestroy();
        }
        g_unreadable.clear();
        ExpectPreviousFileWhole();
        ASSERT_EQ(host.m_boxes.size(), 1u) << "the operator must be told";
        EXPECT_EQ(host.m_boxes[0].text.find(TXT_SAVE_FAILED), 0u) << host.m_boxes[0].text;
    }
    // Readable again, its rows come back.
    CTestHost host;
    CHidBenchDlg dlg(host, m_bus, m_clock, m_path);
    dlg.OnInitDialog();
    EXPECT_EQ(host.ListCount(), 2);
}

#else

TEST(StoreFaults, NeedsLinux)
{
    GTEST_SKIP() << "the save's system calls are wrapped with the Linux dynamic linker";
}

#endif
