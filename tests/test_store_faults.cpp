// data.ini when the save goes wrong: every system call of the save failing in turn, a
// disk that fills up after every number of bytes, and a file that could not be read at
// start. Each time the previous file must stay whole, no temporary file may be left
// beside it, and the operator must be told. Then the files a save must not replace (one
// the user may not write, one that is no regular file), the ones it must replace with
// care (through a symbolic link, keeping mode and owner), and what a killed save leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#endif

#include "app/hidbench_dlg.h"
#include "app/profile.h"
#include "host/texts.h"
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
    int failAt = 0; // 1-based; 0: count only
    int calls = 0;
    int tempFd = -1;
    std::vector<std::string> names; // the calls counted, in order
    const char* killAt = nullptr;   // the process dies at this call, as a save killed there
    bool Fail(const char* name)
    {
        names.push_back(name);
        if (armed && killAt && strcmp(name, killAt) == 0)
            raise(SIGKILL);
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
int open(const char* path, int flags, ...)
{
    static auto real = Real<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (!g_unreadable.empty() && g_unreadable == path && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    return real(path, flags, mode);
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
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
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

    void ExpectPreviousBytes()
    {
        std::string now;
        ASSERT_TRUE(ReadWholeFile(m_path, &now));
        EXPECT_EQ(now, m_previous);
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
        SaveWith(
            [n] {
                g_inject.armed = true;
                g_inject.failAt = (int)n;
            },
            &failed);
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
        SaveWith(
            [&] {
                struct rlimit limit = saved;
                limit.rlim_cur = room;
                setrlimit(RLIMIT_FSIZE, &limit);
            },
            &failed);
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

namespace {

// Runs `session` in a child process as a user other than the owner of the test's files:
// nobody when the test runs as root (root may write any file), else the test's own user,
// for whom the test then takes the write permission away. The child's exit status is
// what the session returned.
int RunAsAnotherUser(const std::function<int()>& session)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0) {
            struct passwd* nobody = getpwnam("nobody");
            uid_t uid = nobody ? nobody->pw_uid : 65534;
            gid_t gid = nobody ? nobody->pw_gid : 65534;
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(101);
        }
        _exit(session());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

} // namespace

namespace {

// An access list that gives `uid` read access only, and everyone else read and write:
// the mode bits then let the user write, the list does not. The kernel's binary form of
// system.posix_acl_access (version 2, entries of tag, permissions, id).
std::string ReadOnlyFor(uid_t uid)
{
    auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
        std::string e(8, '\0');
        memcpy(&e[0], &tag, 2);
        memcpy(&e[2], &perm, 2);
        memcpy(&e[4], &id, 4);
        return e;
    };
    const uint32_t version = 2, none = 0xFFFFFFFFu;
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    acl += entry(0x01, 6, none); // owner rw
    acl += entry(0x02, 4, uid);  // the user: r only
    acl += entry(0x04, 6, none); // owning group rw
    acl += entry(0x10, 6, none); // mask rw
    acl += entry(0x20, 6, none); // others rw
    return acl;
}

} // namespace

TEST_F(StoreFaults, AFileTheUserMayNotWriteIsLeftAlone)
{
    // The folder would let the saver replace the file; the file itself does not let it
    // be written, by its mode bits or by its access list.
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    struct passwd* nobody = getpwnam("nobody");
    uid_t nobodyUid = nobody ? nobody->pw_uid : 65534;
    struct {
        const char* what;
        std::function<bool()> deny;
    } cases[] = {
        {"mode bits", [this] { return chmod(m_path.c_str(), geteuid() == 0 ? 0644 : 0444) == 0; }},
        {"access list",
         [&] {
             std::string acl = ReadOnlyFor(nobodyUid);
             return chmod(m_path.c_str(), 0666) == 0 &&
                    setxattr(m_path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The saver is the owner unless the test runs as root, and an owner's access
        // comes from the mode bits alone.
        if (std::string(c.what) == "access list" && geteuid() != 0) {
            printf("access list: needs root, for a saver that is not the owner\n");
            continue;
        }
        ASSERT_TRUE(c.deny()) << strerror(errno);
        struct stat before;
        ASSERT_EQ(stat(m_path.c_str(), &before), 0);
        int result = RunAsAnotherUser([this] {
            CTestHost host;
            CHidBenchDlg dlg(host, m_bus, m_clock, m_path);
            dlg.OnInitDialog();
            if (host.ListCount() != 2)
                return 2;
            host.SetItemText(IDC_EDIT_NUMBER, "3");
            host.SetItemText(IDC_EDIT_NAME, "选卡");
            host.SetItemText(IDC_EDIT_DATA, "06 22");
            dlg.OnCommand(IDC_ADD);
            // Told at once, with the box a failed save has.
            if (host.m_boxes.size() != 1 || host.m_boxes[0].text.find(TXT_SAVE_FAILED) != 0)
                return 3;
            dlg.OnDestroy();
            return host.m_boxes.size() == 2 ? 0 : 4;
        });
        EXPECT_EQ(result, 0);
        struct stat after;
        ASSERT_EQ(stat(m_path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        removexattr(m_path.c_str(), "system.posix_acl_access");
        chmod(m_path.c_str(), 0644);
        ExpectPreviousFileWhole();
    }
}

TEST_F(StoreFaults, ASymbolicLinkIsSavedThroughToItsTarget)
{
    ASSERT_EQ(mkdir((m_dir + "/real").c_str(), 0755), 0);
    ASSERT_EQ(rename(m_path.c_str(), (m_dir + "/real/list.ini").c_str()), 0);
    ASSERT_EQ(symlink("real/list.ini", m_path.c_str()), 0);
    bool failed = true;
    SaveWith([] {}, &failed);
    EXPECT_FALSE(failed);
    struct stat st;
    ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link must stay a link";
    char link[64] = {};
    EXPECT_EQ(readlink(m_path.c_str(), link, sizeof link - 1), 13);
    EXPECT_STREQ(link, "real/list.ini");
    std::string target;
    ASSERT_TRUE(ReadWholeFile(m_dir + "/real/list.ini", &target));
    EXPECT_NE(target.find("[2]"), std::string::npos) << target;
    EXPECT_EQ(Files(), (std::vector<std::string>{"data.ini", "real"}));
    std::vector<std::string> inReal;
    for (const auto& e : std::filesystem::directory_iterator(m_dir + "/real"))
        inReal.push_back(e.path().filename().string());
    EXPECT_EQ(inReal, std::vector<std::string>{"list.ini"});
}

TEST_F(StoreFaults, AReplacedFileKeepsItsModeAndOwner)
{
    // Another user's file that this one may write (root, here, when the test runs as root).
    ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(m_path.c_str(), 65534, 65534), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(m_path.c_str(), &before), 0);
    bool failed = true;
    SaveWith([] {}, &failed);
    EXPECT_FALSE(failed);
    struct stat after;
    ASSERT_EQ(stat(m_path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "saved by replacing the file";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    ExpectSavedWithThreeRows();
}

TEST_F(StoreFaults, ADataIniThatIsNoRegularFileIsNeverReadNorReplaced)
{
    struct {
        const char* what;
        int (*make)(const char*);
        bool (*still)(mode_t);
    } cases[] = {
        {"FIFO", [](const char* p) { return mkfifo(p, 0644); }, [](mode_t m) { return S_ISFIFO(m); }},
        {"folder", [](const char* p) { return mkdir(p, 0755); }, [](mode_t m) { return S_ISDIR(m); }},
        {"device", [](const char* p) { return symlink("/dev/null", p); }, [](mode_t m) { return S_ISCHR(m); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_path);
        ASSERT_EQ(c.make(m_path.c_str()), 0);
        // A read of a FIFO waits for a writer: a watchdog plays one, so a session that
        // reads it comes back (and fails) instead of hanging.
        auto session = std::async(std::launch::async, [this] {
            CTestHost host;
            CHidBenchDlg dlg(host, m_bus, m_clock, m_path);
            dlg.OnInitDialog();
            size_t rows = (size_t)host.ListCount();
            dlg.InsertRow("选卡", "06 22", 1, 3);
            dlg.OnDestroy();
            return std::make_pair(rows, host.m_boxes);
        });
        bool blocked = false;
        while (session.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
            blocked = true;
            int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
        auto result = session.get();
        EXPECT_FALSE(blocked) << "the session read from the FIFO";
        EXPECT_EQ(result.first, 0u);
        ASSERT_EQ(result.second.size(), 1u);
        EXPECT_EQ(result.second[0].text, std::string(TXT_SAVE_FAILED) + "\n" + m_path);
        struct stat st;
        ASSERT_EQ(stat(m_path.c_str(), &st), 0);
        EXPECT_TRUE(c.still(st.st_mode)) << "replaced";
        EXPECT_EQ(Files(), std::vector<std::string>{"data.ini"});
    }
}

TEST_F(StoreFaults, TemporaryFilesOfAKilledSaveGoWithTheNextSave)
{
    // A save killed in the middle of writing.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        bool failed = false;
        g_inject = Injector();
        g_inject.killAt = "write";
        SaveWith([] { g_inject.armed = true; }, &failed);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
    ASSERT_GT(Files().size(), 1u) << "the killed save left nothing to clear";
    ExpectPreviousBytes();
    // Files of other names stay, however alike.
    const std::vector<std::string> others = {"data.ini.bak", "data.ini.hidbench-save-keep",
                                             "list.ini.hidbench-save-AbC123", "data.ini.hidbench-save-AbC1234",
                                             "notes.txt"};
    for (const std::string& f : others) {
        FILE* out = fopen((m_dir + "/" + f).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fclose(out);
    }
    bool failed = true;
    SaveWith([] {}, &failed);
    EXPECT_FALSE(failed);
    std::vector<std::string> expected = others;
    expected.push_back("data.ini");
    std::vector<std::string> files = Files();
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

#else

TEST(StoreFaults, NeedsLinux)
{
    GTEST_SKIP() << "the save's system calls are wrapped with the Linux dynamic linker";
}

#endif
