// The command line as a script on a bench runs it: the real executable, its output, its
// exit status and its files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "hidbench_version.h"

namespace {

#ifdef HIDBENCH_CLI_WINE
// The Windows executable, started as a script on Linux starts it: through Wine, in the
// build's prefix, with the locale the test gives (HIDBENCH_WINE_LANG).
const bool kWine = true;
const char kCliCommand[] = "'" HIDBENCH_WINE_RUN "' --prefix '" HIDBENCH_WINE_PREFIX "' '" HIDBENCH_CLI_PATH "'";
#else
const bool kWine = false;
const char kCliCommand[] = "'" HIDBENCH_CLI_PATH "'";
#endif

// A path as the program takes it: Wine's drive Z: is the Linux root.
std::string CliPath(const std::string& path)
{
    return kWine ? "Z:" + path : path;
}

// Windows writes standard output and error in text mode: every "\n" goes out as "\r\n".
std::string FromTextMode(const std::string& text)
{
    if (!kWine)
        return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

class CliTest : public CliFolderTest {
protected:
    CliTest() : CliFolderTest("hidbench-cli") {}

    // Runs hidbench-cli --data <tmp> ARGS with an optional environment prefix.
    Result Run(const std::string& args, const std::string& env = "")
    {
        return RunCommand(kCliCommand, "--data '" + CliPath(m_data) + "' " + args, env);
    }
    // COMMAND is a shell command, quoted already.
    Result RunCommand(const std::string& command, const std::string& args, const std::string& env = "")
    {
        Result r = RunShell(env + " " + command + " " + args, m_dir);
        r.out = FromTextMode(r.out);
        r.err = FromTextMode(r.err);
        return r;
    }
};

const std::string kKeyFromEnvironment = "注意：GID 密钥取自环境变量 HIDBENCH_GID_KEY，不是内置密钥。";

std::string Repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

} // namespace

TEST_F(CliTest, MonitorPrintsWhatThePaneWouldShowForEachCardKind)
{
    // The exit status is the verdict: 0 only when a reader passed and no test failed.
    struct Case {
        std::string options;
        std::string out;
        std::string status;
        int exit;
    } cases[] = {
        {"--sim-card blank", "读卡器测试成功第 1 个\n", "状态：已连接", 0},
        {"--sim-card none", "", "状态：已连接", 1},
        {"--sim-card foreign-key", Repeat("校验密码失败！\n", 2), "状态：已连接", 1},
        {"--sim-card write-protected", Repeat("写数据失败！\n", 2), "状态：已连接", 1},
        {"--sim-card bad-readback", Repeat("比较数据失败！\n", 2), "状态：已连接", 1},
        {"--sim-devices converter", "", "状态：未连接", 1},
    };
    for (const Case& c : cases) {
        Result r = Run("--simulate " + c.options + " monitor --ticks 2");
        EXPECT_EQ(r.status, c.exit) << c.options << r.err;
        EXPECT_EQ(r.out, c.out) << c.options;
        EXPECT_EQ(r.err, c.status + "\n") << c.options << ": the status is written once, when it changes";
    }
}

TEST_F(CliTest, MonitorIntervalMustBeANumberOfMilliseconds)
{
    for (std::string interval : {"-5", "-1", "abc", "1.5", "300ms", "99999999999", "''"}) {
        Result r = Run("--simulate monitor --interval " + interval + " --ticks 1");
        EXPECT_EQ(r.status, 2) << interval;
        EXPECT_NE(r.err.find("--interval"), std::string::npos) << interval << ": " << r.err;
        EXPECT_EQ(r.out, "") << interval;
    }
    Result zero = Run("--simulate monitor --interval 0 --ticks 1");
    EXPECT_EQ(zero.status, 0) << zero.err;
    EXPECT_EQ(zero.out, "读卡器测试成功第 1 个\n");
}

TEST_F(CliTest, ADuplicateNumberInDataIniIsAWarningOnly)
{
    std::ofstream(m_data, std::ios::binary) << "[0]\r\nnum=3\r\nname=a\r\ndata=01\r\nbAutoGetLen=0\r\n"
                                               "[1]\r\nnum=3\r\nname=b\r\ndata=02\r\nbAutoGetLen=0\r\n";
    Result list = Run("list");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "3\ta\t01\t否\n");
    EXPECT_EQ(list.err, "提示: 编号已经存在，无法添加。\n");
    Result monitor = Run("--simulate monitor --ticks 1");
    EXPECT_EQ(monitor.status, 0) << monitor.err;
    // The command's own refusal still counts.
    Result dup = Run("add 3 c 03");
    EXPECT_EQ(dup.status, 2);
}

TEST_F(CliTest, StampWritesOncePerAttachmentAndLogsTheStoredTime)
{
    for (std::string kind : {"reader", "converter"}) {
        std::string label = kind == "reader" ? "读卡器" : "转换器";
        Result r = Run("--simulate stamp " + kind + " --ticks 3");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_match(
            r.out, std::regex("更新" + label + "GID成功！\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n")))
            << r.out;
    }
    Result wrongKey = Run("--simulate --sim-gid-key 0011223344556677 stamp converter --ticks 2");
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_EQ(wrongKey.out, "设置转换器GID失败！\n");
}

TEST_F(CliTest, TheKeyNeverAppearsInOutputOrLog)
{
    const std::string key = "0123456789ABCDEF";
    std::string log = m_dir + "/bench.log";
    std::string env = "HIDBENCH_GID_KEY=" + key;
    Result r = Run("--simulate --sim-gid-key " + key + " --log '" + CliPath(log) + "' stamp reader --ticks 1", env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string all = r.out + r.err + ReadFile(log);
    for (std::string k : {key, std::string("0123456789abcdef"), std::string("01 23 45 67")})
        EXPECT_EQ(all.find(k), std::string::npos) << k;
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ";
    EXPECT_TRUE(std::regex_match(ReadFile(log),
                                 std::regex(stamp + kKeyFromEnvironment + "\n" + stamp + "更新读卡器GID成功！.+\n")))
        << ReadFile(log);

    Result bad = Run("--simulate stamp reader --ticks 1", "HIDBENCH_GID_KEY=0123456789ABCDEX");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.find("0123456789ABCDEX"), std::string::npos) << bad.err;
}

TEST_F(CliTest, TheSimulatedFirmwareHoldsTheBuildsKeyAndAnOverrideIsTold)
{
    const std::string env = "HIDBENCH_GID_KEY=0123456789ABCDEF";
    // The variable changes the program's key, not the firmware's: the record is refused.
    for (std::string kind : {"reader", "converter"}) {
        std::string label = kind == "reader" ? "读卡器" : "转换器";
        Result r = Run("--simulate stamp " + kind + " --ticks 1", env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, kKeyFromEnvironment + "\n设置" + label + "GID失败！\n");
    }
    // Every command says so once at start; without the variable nothing is said.
    Result monitor = Run("--simulate monitor --ticks 2", env);
    EXPECT_EQ(monitor.status, 0) << monitor.err;
    EXPECT_EQ(monitor.out, kKeyFromEnvironment + "\n读卡器测试成功第 1 个\n");
    Result plain = Run("--simulate stamp converter --ticks 1");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find(kKeyFromEnvironment), std::string::npos);
}

TEST_F(CliTest, PresetsReportThroughTheirBoxes)
{
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"--simulate preset general", 0, "提示: 成功设置成通用读卡器！\n"},
        {"--simulate preset neutral", 0, "提示: 成功设置成通用读卡器！\n"},
        {"--simulate preset model", 0, "提示: 成功设置成 KV850Q 读卡器！\n"},
        {"--simulate preset restore", 0, "提示: 成功恢复读卡器参数！\n"},
        {"--simulate --sim-devices converter preset dedicated", 1, "失败: 设置失败！\n"},
        {"--simulate --sim-devices none preset restore", 1, "失败: 恢复失败！\n"},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(CliTest, SendAndReceive)
{
    // The converter's GID read of a device never stamped: erased memory.
    Result conv = Run("--simulate --sim-busy 0 send --receive '01 03 00 C0'");
    EXPECT_EQ(conv.status, 0) << conv.err;
    EXPECT_TRUE(std::regex_match(conv.out, std::regex("01 03 08 (FF ){8}[0-9A-F]{2} \n"))) << conv.out;

    Result reader = Run("--simulate --sim-busy 0 send --to reader --auto-len --receive '00 20 52'");
    EXPECT_EQ(reader.status, 0) << reader.err;
    EXPECT_EQ(reader.out, "04 20 04 00 \n");

    // A reader still at work answers not ready, and the one receive shows just that.
    Result busy = Run("--simulate --sim-busy 1 send --to reader --receive '03 20 52'");
    EXPECT_EQ(busy.status, 0) << busy.err;
    EXPECT_EQ(busy.out, "FF\n");

    // A converter may say not ready with 00 instead; the one receive shows just that, and
    // the commands' waits see past it.
    Result zero = Run("--simulate --sim-busy-byte 00 send --receive '01 03 00 C0'");
    EXPECT_EQ(zero.status, 0) << zero.err;
    EXPECT_EQ(zero.out, "00\n");
    Result stamp = Run("--simulate --sim-busy-byte 00 stamp converter --ticks 1");
    EXPECT_EQ(stamp.status, 0) << stamp.err;
    EXPECT_TRUE(std::regex_match(stamp.out, std::regex("更新转换器GID成功！\\d{4}-.+\n"))) << stamp.out;

    Result idle = Run("--simulate receive --to reader");
    EXPECT_EQ(idle.status, 0);
    EXPECT_EQ(idle.out, "FF\n");

    Result missing = Run("--simulate --sim-devices reader send '01 03 00 C0'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "提示: 未找到USB转换器。\n");

    Result badHex = Run("--simulate send --to reader '02 15' '0G'");
    EXPECT_EQ(badHex.status, 2);
    EXPECT_EQ(badHex.err, "错误: 数据有误！\n");
}

TEST_F(CliTest, CommandListKeepsTheDialogsRules)
{
    EXPECT_EQ(Run("add 5 读GID '01 03 00 C0'").status, 0);
    EXPECT_EQ(Run("add 2 寻卡 '00 20 52' --auto-len").status, 0);
    Result dup = Run("add 5 again 00");
    EXPECT_EQ(dup.status, 2);
    EXPECT_NE(dup.err.find("编号已经存在，无法添加。"), std::string::npos) << dup.err;
    EXPECT_EQ(Run("list").out, "2\t寻卡\t00 20 52\t是\n5\t读GID\t01 03 00 C0\t否\n");

    EXPECT_EQ(Run("modify 5 --number 1 --auto-len").status, 0);
    EXPECT_EQ(Run("modify 1 --number 2").status, 2) << "a taken number leaves the row as it was";
    EXPECT_EQ(Run("list").out, "1\t读GID\t01 03 00 C0\t是\n2\t寻卡\t00 20 52\t是\n");

    Result run = Run("--simulate --sim-busy 0 run --to reader --receive 2");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "04 20 04 00 \n");

    EXPECT_EQ(Run("delete 1 2").status, 0);
    EXPECT_EQ(Run("list").out, "");
    EXPECT_EQ(Run("delete 7").status, 2);
}

TEST_F(CliTest, ListChangesRunTogetherAllLand)
{
    // Each process loads the list, adds its row and saves: without a lock from the load
    // to the save, one overwrites what another added in between.
    const int n = 12;
    std::string cmd = "cd '" + m_dir + "' && for i in $(seq 1 " + std::to_string(n) + "); do " + kCliCommand +
                      " --data '" + CliPath(m_data) +
                      "' add $i row$i \"01 0$i\" >/dev/null 2>>err </dev/null & done; wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(m_dir + "/err"), "");
    Result list = Run("list");
    int rows = 0;
    for (char c : list.out)
        rows += c == '\n';
    EXPECT_EQ(rows, n) << list.out;
}

TEST_F(CliTest, AListChangeWaitsWhileAnotherEditorHoldsTheFile)
{
    if (kWine)
        GTEST_SKIP() << "the lock of the Windows build is an unshared open, which only a Windows program can hold";
    ASSERT_EQ(Run("add 1 one 01").status, 0);
    // Another editor holds the lock beside data.ini, as every build of the program does.
    std::string lockPath = m_data + ".hidbench-lock";
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    pid_t pid = fork();
    if (pid == 0) {
        execl(HIDBENCH_CLI_PATH, HIDBENCH_CLI_PATH, "--data", m_data.c_str(), "add", "2", "two", "02", (char*)nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the add did not wait for the lock";
    EXPECT_EQ(ReadFile(m_data).find("two"), std::string::npos);
    // The holder lets go as the program does: the lock file goes first.
    unlink(lockPath.c_str());
    close(lock);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Run("list").out, "1\tone\t01\t否\n2\ttwo\t02\t否\n");
    EXPECT_FALSE(std::ifstream(lockPath).good()) << "the lock file stays behind";
}

TEST_F(CliTest, AListChangeOnSomethingOtherThanAFileIsRefusedAtTheSave)
{
    // Run by a user who may not make files beside the device (when the test runs as
    // root: nobody), so that nothing is made there, not even for a moment.
    std::string user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    struct {
        const char* what;
        std::string command;
        bool wine;
    } cases[] = {
        {"folder", "mkdir '" + m_data + "'", true},
        {"device", "ln -s /dev/null '" + m_data + "'", false},
    };
    for (const auto& c : cases) {
        if (kWine && !c.wine)
            continue;
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + m_data + "'").c_str());
        ASSERT_EQ(std::system(c.command.c_str()), 0);
        Result r = Run("add 1 one 01", kWine ? "" : user);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("提示: 保存 data.ini 失败！"), std::string::npos) << r.err;
        EXPECT_EQ(Run("list").out, "") << "read from it";
        struct stat st;
        ASSERT_EQ(stat(m_data.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced";
    }
}

// Chinese text in the arguments, in the path of data.ini and of the log, a path with
// spaces and a character that code page 936 lacks: on Windows all of it reaches the
// program only through its UTF-16 command line.
TEST_F(CliTest, ChineseTextInArgumentsAndPaths)
{
    std::string dir = m_dir + "/数据 目录 한";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    m_data = dir + "/命令 列表.ini";

    Result added = Run("add 1 读GID '01 03 00 C0'");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_NE(ReadFile(m_data).find("name=\xB6\xC1GID\r\n"), std::string::npos) << "code page 936 in the file";
    Result renamed = Run("modify 1 --name '寻卡 命令'");
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_NE(ReadFile(m_data).find("name=\xD1\xB0\xBF\xA8 \xC3\xFC\xC1\xEE\r\n"), std::string::npos);

    // Hangul is not in code page 936: refused, not stored as "??".
    Result refused = Run("add 2 한국 00");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("名称或数据中有 data.ini 无法保存的字符。"), std::string::npos) << refused.err;
    EXPECT_EQ(Run("list").out, "1\t寻卡 命令\t01 03 00 C0\t否\n") << "UTF-8 on standard output";

    std::string log = dir + "/日志 1.log";
    std::string trace = dir + "/跟踪 1.pcapng";
    Result logged = Run("--simulate --log '" + CliPath(log) + "' --trace '" + CliPath(trace) + "' monitor --ticks 1");
    EXPECT_EQ(logged.status, 0) << logged.err;
    EXPECT_EQ(logged.out, "读卡器测试成功第 1 个\n");
    EXPECT_TRUE(std::regex_match(
        ReadFile(log), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} 读卡器测试成功第 1 个\n")))
        << ReadFile(log);

    // The trace went to its Chinese name and reads back as the tick's last command.
    std::string cmd = "HOME='" + m_dir + "' XDG_CONFIG_HOME='" + m_dir + "' '" HIDBENCH_TSHARK "' -n -r '" + trace +
                      "' -X lua_script:'" HIDBENCH_DISSECTOR "' -Y hidbench.frame 2>/dev/null >'" + m_dir + "/shown'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string shown = ReadFile(m_dir + "/shown");
    EXPECT_NE(shown.find("[reader reply: signal]"), std::string::npos) << shown;
}

// The production records beside data.ini in a folder with a Chinese name, under a Chinese
// lot, read back as CSV, as the tally and as the report page: on Windows through Wine too.
TEST_F(CliTest, RecordsKeptAndReadBackInAChineseFolder)
{
    std::string dir = m_dir + "/生产 记录";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    m_data = dir + "/data.ini";
    ASSERT_EQ(Run("--simulate --lot 批次A --station 工位1 monitor --ticks 1").status, 0);
    // A failed card test is the run's verdict: exit status 1.
    ASSERT_EQ(Run("--simulate --lot 批次A --sim-card bad-readback monitor --ticks 2").status, 1);
    struct stat st;
    ASSERT_EQ(stat((dir + "/records.db").c_str(), &st), 0) << "records.db beside data.ini";

    Result csv = Run("records --format csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(csv.out.compare(0, 3, "\xEF\xBB\xBF"), 0) << "a byte-order mark first";
    EXPECT_NE(csv.out.find(",工位1,批次A,monitor,reader,pass,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",批次A,monitor,reader,compare_failed,\"比较数据失败！"), std::string::npos) << csv.out;

    Result tally = Run("tally --json --lot 批次A");
    EXPECT_EQ(tally.out, "{\"readers\":2,\"passed\":1,\"failed\":1,\"failed_by_kind\":{\"compare_failed\":1},"
                         "\"yield\":0.5000,\"gid_passed\":0,\"gid_failed\":0}\n")
        << tally.err;

    const std::string page = dir + "/报告.html";
    Result report = Run("report --html '" + CliPath(page) + "' --lot 批次A");
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(ReadFile(page).find("<svg id=\"chart\""), std::string::npos);
    EXPECT_NE(ReadFile(page).find("批次：批次A"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsExitWithTwo)
{
    for (std::string args :
         {"", "frobnicate", "--simulate --sim-card shiny monitor --ticks 1",
          "--simulate --sim-devices reader,toaster devices", "--simulate --sim-gid-key 12 stamp reader", "preset turbo",
          "send --to printer 00", "add x name 00", "run 99", "--simulate --sim-busy-byte 7f devices"}) {
        Result r = Run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
    Result help = Run("--help");
    EXPECT_EQ(help.status, 0);
    for (std::string word :
         {"--simulate", "--sim-devices", "--sim-card", "--sim-busy", "--sim-busy-byte", "--sim-gid-key", "--data",
          "--log",      "--trace",       "devices",    "send",       "receive",         "run",           "list",
          "add",        "modify",        "delete",     "monitor",    "stamp",           "preset"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST_F(CliTest, VersionFromTheBuild)
{
    Result r = Run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hidbench-cli " HIDBENCH_VERSION "\n");
    EXPECT_NE(Run("--help").out.find("--version"), std::string::npos);
}

#ifndef HIDBENCH_CLI_WINE
// Without --data: data.ini beside the program when one is there, else in the user's
// configuration folder, made on the way. (Windows' %APPDATA% default is tried by the
// installer's test, in a prefix of its own.)
TEST_F(CliTest, DefaultDataFile)
{
    const std::string bin = m_dir + "/bin", xdg = m_dir + "/config home";
    ASSERT_EQ(std::system(("mkdir '" + bin + "' && cp '" HIDBENCH_CLI_PATH "' '" + bin + "/'").c_str()), 0);
    const std::string cli = "'" + bin + "/hidbench-cli'", env = "XDG_CONFIG_HOME='" + xdg + "'";
    EXPECT_EQ(RunCommand(cli, "add 1 first 01", env).status, 0);
    EXPECT_EQ(ReadFile(xdg + "/hidbench/data.ini"), "[0]\r\nnum=1\r\nname=first\r\ndata=01\r\nbAutoGetLen=0\r\n");
    EXPECT_EQ(RunCommand(cli, "list", env).out, "1\tfirst\t01\t否\n");

    std::ofstream(bin + "/data.ini").flush();
    EXPECT_EQ(RunCommand(cli, "list", env).out, "") << "the empty data.ini beside the program wins";
    EXPECT_EQ(RunCommand(cli, "add 2 second 02", env).status, 0);
    EXPECT_NE(ReadFile(bin + "/data.ini").find("name=second"), std::string::npos);
    EXPECT_EQ(ReadFile(xdg + "/hidbench/data.ini").find("second"), std::string::npos);
}
#endif

TEST_F(CliTest, DevicesInLookupOrder)
{
    Result r = Run("--simulate devices");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("reader \\S+vid_4113&pid_00f0\\S* 4113:00f0 release 0100\n"
                                                   "converter \\S+vid_4113&pid_00f1\\S* 4113:00f1 release 0100\n")))
        << r.out;
    EXPECT_EQ(Run("--simulate --sim-devices none devices").out, "");
}

#ifdef HIDBENCH_CLI_WINE
// The real devices of the Windows build: a keyboard interface key whose device has gone,
// as Windows keeps one after an unplug. (The Linux build is tried on emulated devices in
// tests/umockdev.) A prefix of its own, so that the key meets no other test.
TEST_F(CliTest, DevicesAndLogSayWhyAListedDeviceCouldNotBeOpened)
{
    const std::string wine = "'" HIDBENCH_WINE_RUN "' --prefix '" HIDBENCH_WINE_PREFIX "-stale-key' ";
    const std::string instance = "7&hbstale&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                            "{884b96c3-56ef-11d1-bc8c-00a0c91405dd}\\##?#HID#VID_4113&PID_00F0#" +
                            instance;
    ASSERT_EQ(std::system((wine + "reg add '" + key + "' /f >/dev/null 2>&1").c_str()), 0);
    const std::string cli = wine + "'" HIDBENCH_CLI_PATH "'", data = "--data '" + CliPath(m_data) + "' ";
    const std::string why = "hidbench-cli: the reader could not be opened: \\\\?\\hid#vid_4113&pid_00f0#" + instance +
                            ": no such device: it was unplugged (error 2: ";

    Result r = RunCommand(cli, data + "devices");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(why, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    // Looked up on every tick, told once; the pane keeps the window's own texts.
    Result m = RunCommand(cli, data + "--log '" + CliPath(m_dir + "/log") + "' monitor --interval 0 --ticks 3");
    const std::string log = ReadFile(m_dir + "/log");
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_EQ(log.find(why), log.rfind(why)) << log;
    EXPECT_EQ(m.err.find(why), m.err.rfind(why)) << m.err;
    EXPECT_EQ(m.out.find("hidbench-cli"), std::string::npos) << m.out;
}
#endif
