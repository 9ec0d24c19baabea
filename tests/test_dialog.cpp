// The dialog core: start-up, routing of buttons and timer ticks, and ticks that arrive
// while something else is running.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace {

// Runs a hook once when the status text changes, as a toolkit might deliver a queued
// tick while a control repaints.
class CNestingHost : public CTestHost {
public:
    std::function<void()> m_onStatus;
    void SetItemText(int id, const std::string& text) override
    {
        CTestHost::SetItemText(id, text);
        if (id == IDC_STATUS && m_onStatus) {
            // The hook is cleared before it runs, so a status change made inside it does not start
            // it again. The copy keeps the function alive meanwhile, as assigning to m_onStatus
            // destroys what it held.
            auto hook = m_onStatus;
            m_onStatus = nullptr;
            hook();
        }
    }
};

// Start-up is left to the tests, because the first one must write data.ini before OnInitDialog
// reads it. The dialog is declared last, as it is built from the other members.
class Dialog : public ::testing::Test {
protected:
    CTempDir dir;
    CFakeClock clock;
    CNestingHost host;
    CSimBus bus;
    CHidBenchDlg dlg{host, bus, clock, dir.Path("data.ini")};
};

TEST_F(Dialog, StartUpSetsUpTheListTheDevicesAndTheInterval)
{
    dir.Write("data.ini", "[0]\r\nnum=4\r\nname=x\r\ndata=01\r\nbAutoGetLen=1\r\n");
    EXPECT_NE(0, dlg.OnInitDialog());
    EXPECT_EQ(0x31ul, host.m_listExStyle);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {TXT_COL_NUMBER, 60}, {TXT_COL_NAME, 80}, {TXT_COL_DATA, 100}, {TXT_COL_AUTOLEN, 60}}),
              host.m_columns);
    ASSERT_EQ(1u, host.m_rows.size());
    EXPECT_EQ((std::vector<std::string>{"4", "x", "01", TXT_YES}), host.m_rows[0].cols);
    EXPECT_EQ("300", host.m_text[IDC_INTERVAL]);
    EXPECT_EQ(0x4113, dlg.m_reader.m_vendorId);
    EXPECT_EQ(0x00F0, dlg.m_reader.m_productId);
    EXPECT_EQ(0x4113, dlg.m_converter.m_vendorId);
    EXPECT_EQ(0x00F1, dlg.m_converter.m_productId);
    // Nothing is looked up and no box or radio button is set by the program.
    EXPECT_EQ((HANDLE)0, dlg.m_reader.m_hDevice);
    EXPECT_EQ((HANDLE)0, dlg.m_converter.m_hDevice);
    EXPECT_EQ(0ul, bus.HidCalls());
    EXPECT_TRUE(host.m_check.empty());
    EXPECT_TRUE(host.m_boxes.empty());
    EXPECT_TRUE(host.m_timers.empty());
}

TEST_F(Dialog, AKeyFromTheEnvironmentIsToldOnceAtStart)
{
    for (bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment);
        // A new host and dialog for each pass, so the notice of one cannot show up in the other.
        CTestHost h;
        CHidBenchDlg d(h, bus, clock, dir.Path("data.ini"));
        const unsigned char key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
        d.SetGidKey(key);
        d.SetGidKeyFromEnvironment(fromEnvironment);
        d.OnInitDialog();
        EXPECT_EQ(h.m_pane, fromEnvironment ? TXT_GID_KEY_FROM_ENVIRONMENT "\r\n" : "");
        // The first five key bytes have no letter digits, so this search works whichever case the
        // hex might be printed in.
        EXPECT_EQ(h.m_pane.find("0123456789"), std::string::npos);
        EXPECT_TRUE(h.m_boxes.empty());
    }
}

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

// data.ini beside the program wins when it is there (on Windows: and may be written), as
// in an unpacked zip; otherwise it lives in the user's folder, which is made on the way.
TEST_F(Dialog, DataFileBesideTheProgramElseInTheUsersFolder)
{
    std::string folder = GetModuleDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE('/', folder.back());
    EXPECT_NE('\\', folder.back());
    std::filesystem::path self = std::filesystem::u8path(folder) / "test_dialog";
    EXPECT_TRUE(std::filesystem::exists(self) || std::filesystem::exists(self.string() + ".exe")) << folder;

    CTempDir temp;
    // Names outside ASCII check that paths are handled as UTF-8. The conversion through u8path
    // matters on Windows, where a plain narrow string is read in the system's code page.
    const std::string program = (temp.Dir() / std::filesystem::u8path(u8"程序 目录")).u8string();
    const std::string user = (temp.Dir() / std::filesystem::u8path(u8"用户")).u8string() + kSep + "config" + kSep +
                             "hidbench";
    // Just the program folder is made here; the user folder and its two parents are for
    // ChooseDataPath to make.
    std::filesystem::create_directory(std::filesystem::u8path(program));
    const std::string beside = program + kSep + "data.ini";

    EXPECT_EQ(user + kSep + "data.ini", ChooseDataPath(program, user));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(user))) << "made with its parents";
    EXPECT_EQ(user + kSep + "data.ini", ChooseDataPath(program, user)) << "a folder that is there already";
    EXPECT_EQ(beside, ChooseDataPath(program, "")) << "no user folder: beside the program";
    // Choosing a path may create folders but not the file, which matters because a data.ini beside
    // the program would win the next choice.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(beside)));

    // An empty file is enough: the choice goes by its presence, not its content.
    std::ofstream(std::filesystem::u8path(beside)).flush();
    EXPECT_EQ(beside, ChooseDataPath(program, user));
    // Taking away the write permission splits the platforms: Windows turns to the user's folder,
    // while elsewhere the file beside the program is still chosen.
    std::filesystem::permissions(std::filesystem::u8path(beside), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
#ifdef _WIN32
    EXPECT_EQ(user + kSep + "data.ini", ChooseDataPath(program, user)) << "read-only beside the program";
#else
    EXPECT_EQ(beside, ChooseDataPath(program, user)) << "read-only, still the one to load";
#endif
    // Given back so that the folder can be deleted, which Windows may refuse for a read-only file.
    std::filesystem::permissions(std::filesystem::u8path(beside), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);

#ifdef _WIN32
    std::string appData = UserDataDirectory();
    // The suffix is nine characters, the backslash and eight letters; with a shorter path the
    // subtraction below would wrap around.
    ASSERT_GT(appData.size(), 9u);
    EXPECT_EQ("\\HidBench", appData.substr(appData.size() - 9));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(appData.substr(0, appData.size() - 9))));
    // No data.ini beside the tests: the shells' default is in AppData.
    CHidBenchDlg other(host, bus, clock, "");
    EXPECT_EQ(appData + "\\data.ini", other.m_iniPath);
#else
    // XDG_CONFIG_HOME counts if it is set to an absolute path. Unset, empty or relative, it gives
    // way to .config under HOME.
    struct Env {
        const char* xdg; // nullptr: unset
        const char* home;
        std::string want;
    } envs[] = {
        {"/x/conf", "/home/op", "/x/conf/hidbench"},
        {nullptr, "/home/op", "/home/op/.config/hidbench"},
        {"", "/home/op", "/home/op/.config/hidbench"},
        {"relative/conf", "/home/op", "/home/op/.config/hidbench"},
    };
    // The values are copied because setenv and unsetenv may invalidate what getenv returned. The
    // pointer itself serves later just to tell unset from empty, which the restore has to keep
    // apart.
    const char* oldXdg = getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    for (const Env& e : envs) {
        if (e.xdg)
            setenv("XDG_CONFIG_HOME", e.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", e.home, 1);
        EXPECT_EQ(e.want, UserDataDirectory()) << (e.xdg ? e.xdg : "(unset)");
    }
    // The shells' default, kept inside this test's folder.
    setenv("XDG_CONFIG_HOME", temp.Path("xdg").c_str(), 1);
    CHidBenchDlg other(host, bus, clock, "");
    // An empty path given to the constructor stands for the default, and the path is settled
    // there, before OnInitDialog.
    EXPECT_EQ(temp.Path("xdg") + "/hidbench/data.ini", other.m_iniPath);
    EXPECT_EQ(other.m_iniPath, DefaultDataPath());
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
#endif
}

TEST_F(Dialog, ButtonsReachTheirHandlers)
{
    dlg.OnInitDialog();
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    dlg.SetGidKey(key);

    host.SetItemText(IDC_EDIT_NUMBER, "3");
    dlg.OnCommand(IDC_ADD);
    EXPECT_EQ(1u, host.m_rows.size());

    dlg.OnCommand(IDC_MODIFY); // nothing selected
    EXPECT_EQ(std::string(TXT_SELECT_TO_MODIFY), host.m_boxes.at(0).text);

    host.Select({0});
    dlg.OnCommand(IDC_DELETE);
    EXPECT_TRUE(host.m_rows.empty());

    dlg.OnCommand(IDC_SEND); // no converter on the bus
    // Index 1 also shows that adding and deleting opened no box: the first one came from Modify.
    EXPECT_EQ(std::string(TXT_CONVERTER_NOT_FOUND), host.m_boxes.at(1).text);

    // The box is set before the command, as a toolkit flips a check box before it reports the
    // click; the handler goes by that state and starts or stops the timer.
    struct {
        int box;
        unsigned timer;
    } switches[] = {{IDC_AUTO_MONITOR, TIMER_MONITOR},
                    {IDC_AUTO_READER_GID, TIMER_READER_GID},
                    {IDC_AUTO_CONVERTER_GID, TIMER_CONVERTER_GID}};
    for (const auto& s : switches) {
        host.SetCheck(s.box, 1);
        dlg.OnCommand(s.box);
        EXPECT_EQ(1u, host.m_timers.count(s.timer)) << s.box;
        host.SetCheck(s.box, 0);
        dlg.OnCommand(s.box);
        EXPECT_EQ(0u, host.m_timers.count(s.timer)) << s.box;
    }

    // Every preset looks the reader up (it was never looked up) and reports the outcome.
    int presets[] = {IDC_SET_GENERAL,     IDC_SET_DEDICATED,     IDC_RESTORE_PARAMS,
                     IDC_SET_BRAND_LABEL, IDC_SET_NEUTRAL_LABEL, IDC_SET_MODEL};
    for (int id : presets) {
        // Back to not looked up, so the INVALID_HANDLE_VALUE below must come from this preset and
        // not from the one before.
        dlg.m_reader.m_hDevice = 0;
        size_t boxes = host.m_boxes.size();
        dlg.OnCommand(id);
        EXPECT_EQ(INVALID_HANDLE_VALUE, dlg.m_reader.m_hDevice) << id;
        EXPECT_EQ(boxes + 1, host.m_boxes.size()) << id;
    }

    // The receive button reads from the converter that the send above looked up.
    auto converter = std::make_shared<CSimEchoDevice>(0x4113, 0x00F1, CONVERTER_FRAME);
    bus.Plug(converter);
    // Receiving does no lookup, hence the explicit one here, and the echo device needs a request
    // before it has a reply.
    dlg.m_converter.Relookup();
    dlg.m_frame[0] = 0x02;
    dlg.m_frame[1] = 0x5A;
    ASSERT_TRUE(dlg.SendConverterFrame());
    dlg.OnCommand(IDC_RECEIVE);
    EXPECT_EQ(1u, converter->m_getCalls);
}

TEST_F(Dialog, OtherControlsHaveNoHandler)
{
    dlg.OnInitDialog();
    // With a number in the field, an Add that ran by mistake would leave a row, so the empty list
    // below means something.
    host.SetItemText(IDC_EDIT_NUMBER, "3");
    int ids[] = {0,
                 1,
                 2,
                 IDC_REPEAT_SEND,
                 IDC_LIST,
                 IDC_EDIT_DATA,
                 IDC_AUTO_LEN,
                 IDC_AUTO_RECEIVE,
                 IDC_TARGET_READER,
                 IDC_TARGET_CONVERTER,
                 IDC_STATUS,
                 IDC_INTERVAL,
                 9999};
    for (int id : ids)
        dlg.OnCommand(id);
    EXPECT_TRUE(host.m_rows.empty());
    EXPECT_TRUE(host.m_boxes.empty());
    EXPECT_TRUE(host.m_timerCalls.empty());
    EXPECT_EQ(0ul, bus.HidCalls());
}

TEST_F(Dialog, TicksReachTheirTools)
{
    dlg.OnInitDialog();
    dlg.OnTimer(0);
    dlg.OnTimer(4);
    EXPECT_EQ(0ul, bus.HidCalls());
    EXPECT_EQ(0u, host.m_text.count(IDC_STATUS));

    dlg.OnTimer(TIMER_MONITOR);
    EXPECT_EQ(TXT_STATUS_DISCONNECTED, host.m_text[IDC_STATUS]);
    // The monitor tick left its failed lookup in the handle; 0 lets the next check see the reader
    // GID tick doing its own.
    dlg.m_reader.m_hDevice = 0;

    dlg.OnTimer(TIMER_READER_GID);
    EXPECT_EQ(INVALID_HANDLE_VALUE, dlg.m_reader.m_hDevice);
    EXPECT_EQ((HANDLE)0, dlg.m_converter.m_hDevice);

    dlg.OnTimer(TIMER_CONVERTER_GID);
    EXPECT_EQ(INVALID_HANDLE_VALUE, dlg.m_converter.m_hDevice);
}

TEST_F(Dialog, ATickInsideATickIsDroppedButOneInsideAButtonsBoxRuns)
{
    dlg.OnInitDialog();
    // The monitor tick writes the status text, and the hook delivers a second tick at that moment,
    // while the first still holds the guard.
    host.m_onStatus = [this] { dlg.OnTimer(TIMER_CONVERTER_GID); };
    dlg.OnTimer(TIMER_MONITOR);
    EXPECT_EQ((HANDLE)0, dlg.m_converter.m_hDevice); // the nested tick did not run
    dlg.OnTimer(TIMER_CONVERTER_GID);
    EXPECT_EQ(INVALID_HANDLE_VALUE, dlg.m_converter.m_hDevice); // and the guard is released

    dlg.m_converter.m_hDevice = 0;
    // A button handler does not take the tick guard, so timers go on while its message box is
    // open. The target is the reader, so the converter's handle can change through the nested tick
    // alone.
    host.m_onBox = [this](const CTestHost::Box&) { dlg.OnTimer(TIMER_CONVERTER_GID); };
    host.SetCheck(IDC_TARGET_READER, 1);
    dlg.OnCommand(IDC_SEND); // no reader: its box opens, and the tick comes in there
    ASSERT_EQ(1u, host.m_boxes.size());
    EXPECT_EQ(INVALID_HANDLE_VALUE, dlg.m_converter.m_hDevice);
}

} // namespace
