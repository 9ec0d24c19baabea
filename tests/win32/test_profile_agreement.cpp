// data.ini between Windows' own private-profile functions and the program's reader and
// writer: files written with WritePrivateProfileStringA or by hand read the same with
// both, and files the program writes read back through GetPrivateProfileStringA and
// GetPrivateProfileIntA as they were meant. Runs with the ANSI code page 936, as on the
// bench's machines, so the A functions move the same bytes as data.ini holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/encoding.h"
#include "app/hidbench_dlg.h"
#include "app/profile.h"
#include "host/texts.h"
#include "platform/hidtypes.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace {

// Conversions by Windows itself, not by the program's code.
std::wstring Wide(const std::string& text, UINT codePage)
{
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), &w[0], n);
    return w;
}

std::string Narrow(const std::wstring& text, UINT codePage)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), &s[0], n, nullptr, nullptr);
    return s;
}

std::string Gbk(const std::string& utf8)
{
    return Narrow(Wide(utf8, CP_UTF8), 936);
}

std::string FromGbk(const std::string& gbk)
{
    return Narrow(Wide(gbk, 936), CP_UTF8);
}

// What GetPrivateProfileStringA gives into a 260-byte buffer, in UTF-8; false when the
// section or the key is missing (both defaults came back).
bool WinGetString(const std::string& path, const std::string& section, const std::string& key, std::string* value)
{
    char a[260], b[260];
    GetPrivateProfileStringA(Gbk(section).c_str(), Gbk(key).c_str(), "\x01", a, sizeof a, path.c_str());
    GetPrivateProfileStringA(Gbk(section).c_str(), Gbk(key).c_str(), "\x02", b, sizeof b, path.c_str());
    if (std::string(a) == "\x01" && std::string(b) == "\x02")
        return false;
    *value = FromGbk(a);
    return true;
}

int WinGetInt(const std::string& path, const std::string& section, const std::string& key, int defaultValue)
{
    return (int)GetPrivateProfileIntA(Gbk(section).c_str(), Gbk(key).c_str(), defaultValue, path.c_str());
}

void WinWrite(const std::string& path, const std::string& section, const std::string& key, const char* value)
{
    ASSERT_TRUE(WritePrivateProfileStringA(Gbk(section).c_str(), Gbk(key).c_str(), value ? Gbk(value).c_str() : nullptr,
                                           path.c_str()))
        << section << "/" << key;
}

struct Probe {
    std::string section;
    std::string key;
};

// Both readers on one file: found or missing alike, the same text, the same integer.
void ExpectSameReading(const std::string& path, const std::vector<Probe>& probes, const std::string& what)
{
    CProfile ours;
    bool exists = ours.Load(path);
    for (const Probe& p : probes) {
        SCOPED_TRACE(what + ": [" + p.section + "] " + p.key);
        std::string theirs, mine;
        bool winFound = WinGetString(path, p.section, p.key, &theirs);
        bool ourFound = exists && ours.GetString(p.section, p.key, &mine);
        EXPECT_EQ(winFound, ourFound);
        if (winFound && ourFound) {
            EXPECT_EQ(theirs, mine);
        }
        for (int def : {-1, 0, 77})
            EXPECT_EQ(WinGetInt(path, p.section, p.key, def), exists ? ours.GetInt(p.section, p.key, def) : def);
    }
}

class ProfileAgreement : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(936u, GetACP()) << "run with the ANSI code page 936 (LANG=zh_CN.UTF-8 under Wine)";
        ASSERT_FALSE(dir.Dir().empty());
    }
    // A new name for each file: the profile functions keep recently read files in memory.
    std::string NewPath() { return dir.Path("p" + std::to_string(++m_files) + ".ini"); }

    CTempDir dir;
    int m_files = 0;
};

TEST_F(ProfileAgreement, FilesWrittenByWindowsReadTheSame)
{
    std::string path = NewPath();
    std::string longAscii(300, 'a');
    std::string longChinese;
    for (int i = 0; i < 150; ++i)
        longChinese += "读";
    WinWrite(path, "0", "num", "7");
    WinWrite(path, "0", "name", "读卡器 一号");
    WinWrite(path, "0", "data", "01 02 ; not a comment");
    WinWrite(path, "0", "bAutoGetLen", "1");
    WinWrite(path, "1", "num", "-3");
    WinWrite(path, "1", "name", "");
    WinWrite(path, "1", "data", "a = b");
    WinWrite(path, "读卡器", "名称", "转换器");
    WinWrite(path, "Mixed", "Padded", "  both ends  ");
    WinWrite(path, "Mixed", "Quoted", "\"x\"");
    WinWrite(path, "Mixed", "LongAscii", longAscii.c_str());
    WinWrite(path, "Mixed", "LongChinese", ("a" + longChinese).c_str());
    WinWrite(path, "0", "num", "8");      // replaced in place
    WinWrite(path, "1", "data", nullptr); // removed
    std::string bytes = dir.Read(path.substr(path.find_last_of("\\/") + 1));
    EXPECT_NE(std::string::npos, bytes.find(Gbk("读卡器 一号"))) << "the file holds code page 936";

    // The probes packed as a table of keys, not one to a line.
    // clang-format off
    ExpectSameReading(path,
                      {{"0", "num"}, {"0", "name"}, {"0", "data"}, {"0", "bAutoGetLen"}, {"1", "num"},
                       {"1", "name"}, {"1", "data"}, {"读卡器", "名称"}, {"Mixed", "Padded"}, {"Mixed", "Quoted"},
                       {"Mixed", "LongAscii"}, {"Mixed", "LongChinese"}, {"MIXED", "padded"}, {"2", "num"},
                       {"0", "missing"}},
                      "written by Windows");
    // clang-format on
}

TEST_F(ProfileAgreement, HandWrittenFilesReadTheSame)
{
    // One file to a line: its text beside its name.
    // clang-format off
    const std::vector<Probe> rowProbes = {{"0", "num"}, {"0", "name"}, {"0", "data"}, {"0", "bAutoGetLen"},
                                          {"1", "num"}, {"1", "name"}, {"1", "data"}, {"2", "num"}};
    struct {
        const char* what;
        std::string text;  // UTF-8, stored as code page 936
        std::vector<Probe> probes;
    } cases[] = {
        {"CRLF", "[0]\r\nnum=1\r\nname=读卡器\r\ndata=01 02\r\nbAutoGetLen=1\r\n", rowProbes},
        {"LF only", "[0]\nnum=1\nname=读卡器\n[1]\nnum=2\n", rowProbes},
        {"CR only", "[0]\rnum=3\rname=x\r[1]\rnum=4", rowProbes},
        {"no line end at the end", "[0]\r\nnum=1\r\nname=x", rowProbes},
        {"blanks around names and =", "  [ 0 ]  \r\n  num  =  5  \r\n\tname\t=\t读 卡\t\r\n data= 01 02 \r\n", rowProbes},
        {"comment lines", "; a comment\r\n[0]\r\n;num=9\r\nnum=5\r\n  ; name=x\r\nname=y\r\n", rowProbes},
        {"repeated keys", "[0]\r\nnum=1\r\nNUM=2\r\nname=first\r\nname=second\r\n", rowProbes},
        {"repeated sections", "[0]\r\nnum=1\r\nname=a\r\n[1]\r\nnum=2\r\n[0]\r\nnum=3\r\ndata=later\r\n", rowProbes},
        {"section names ignore case", "[Sec]\r\nKey=v\r\n", {{"sec", "key"}, {"SEC", "KEY"}, {"Sec", "Key"}}},
        {"Chinese section and key names", "[读卡器]\r\n名称=转换器\r\n", {{"读卡器", "名称"}, {"读卡器", "名"}}},
        {"quotes", "[0]\r\nname=\" padded \"\r\ndata='x'\r\nnum=\"12\"\r\n", rowProbes},
        {"unpaired quotes", "[0]\r\nname=\"x'\r\ndata=\"y\r\n", rowProbes},
        {"empty values", "[0]\r\nnum=\r\nname=\r\n", rowProbes},
        {"key before any section", "num=1\r\n[0]\r\nname=x\r\n", rowProbes},
        {"line without =", "[0]\r\nname\r\nnum=4\r\n", rowProbes},
        {"= inside a value", "[0]\r\ndata=a=b=c\r\n", rowProbes},
        {"numbers", "[0]\r\nnum= -12x\r\n[1]\r\nnum=+7\r\nname=4294967295\r\ndata=abc\r\n",
         {{"0", "num"}, {"1", "num"}, {"1", "name"}, {"1", "data"}}},
        {"empty file", "", rowProbes},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string path = NewPath();
        dir.Write(path.substr(path.find_last_of("\\/") + 1), Gbk(c.text));
        ExpectSameReading(path, c.probes, c.what);
    }
}

TEST_F(ProfileAgreement, FilesWeWriteReadBackThroughWindows)
{
    struct {
        const char* section;
        const char* key;
        const char* value;
    } keys[] = {
        // One key to a line, in the order they are written.
        // clang-format off
        {"0", "num", "12"},
        {"0", "name", "读卡器 一号"},
        {"0", "data", "01 02 ; not a comment"},
        {"0", "bAutoGetLen", "1"},
        {"1", "num", "-3"},
        {"1", "name", "  blanks at both ends  "},
        {"1", "data", "\"quoted\""},
        {"1", "bAutoGetLen", "0"},
        {"2", "name", ""},
        {"2", "data", "a = b"},
        {"读卡器", "名称", "转换器"},
        // clang-format on
    };
    CProfileWriter writer;
    std::string section;
    for (const auto& k : keys) {
        if (section != k.section)
            writer.Section(section = k.section);
        writer.Key(k.key, k.value);
    }
    std::string path = NewPath();
    ASSERT_TRUE(WriteFileAtomically(path, writer.Bytes()));
    for (const auto& k : keys) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        std::string value;
        EXPECT_TRUE(WinGetString(path, k.section, k.key, &value));
        EXPECT_EQ(k.value, value);
    }
    EXPECT_EQ(12, WinGetInt(path, "0", "num", -1));
    EXPECT_EQ(-3, WinGetInt(path, "1", "num", -1));
    EXPECT_EQ(1, WinGetInt(path, "0", "bAutoGetLen", 0));
    EXPECT_EQ(-1, WinGetInt(path, "3", "num", -1));
}

// The program's own code page 936 (the same code on both builds) against Windows' own,
// on every sequence of one byte and of a lead byte with any byte after it, and on every
// character of the Basic Multilingual Plane.
TEST(CodePage936Agreement, EveryBytePairAndEveryCharacterConvertAsWindowsDoes)
{
    std::string mismatches;
    int checked = 0;
    auto check = [&](const std::string& bytes) {
        wchar_t w[4];
        int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), (int)bytes.size(), w, 4);
        std::string ours = Cp936ToUtf8(bytes);
        std::string theirs = n > 0 ? Narrow(std::wstring(w, (size_t)n), CP_UTF8) : std::string();
        // Where Windows refuses the bytes as a character, the program shows U+FFFD for the
        // damaged byte, or reads them as Windows does without that check (byte FF: its
        // private-use character U+F8F5, which writes back as FF).
        bool agree = n > 0 ? ours == theirs
                           : (ours.find("\xEF\xBF\xBD") != std::string::npos || ours == FromGbk(bytes));
        ++checked;
        if (!agree && mismatches.size() < 2000) {
            char hex[16];
            for (unsigned char c : bytes) {
                snprintf(hex, sizeof hex, "%02X", c);
                mismatches += hex;
            }
            mismatches += " ";
        }
    };
    for (int b = 0; b < 256; ++b)
        check(std::string(1, (char)b));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0; trail < 256; ++trail)
            check(std::string{(char)lead, (char)trail});
    EXPECT_EQ("", mismatches) << "byte sequences read differently";
    EXPECT_EQ(256 + 126 * 256, checked);

    std::string refused;
    for (unsigned u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        wchar_t w = (wchar_t)u;
        char bytes[4];
        BOOL usedDefault = FALSE;
        int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &w, 1, bytes, sizeof bytes, nullptr, &usedDefault);
        std::string utf8 = Narrow(std::wstring(1, w), CP_UTF8);
        std::string ours;
        bool ourOk = Utf8ToCp936(utf8, &ours);
        bool theirOk = n > 0 && !usedDefault;
        if (ourOk != theirOk || (ourOk && ours != std::string(bytes, (size_t)n))) {
            if (refused.size() < 2000)
                refused += "U+" + std::to_string(u) + " ";
        }
    }
    EXPECT_EQ("", refused) << "characters written differently";
}

class ListAgreement : public ProfileAgreement {
protected:
    std::vector<std::vector<std::string>> Rows() const
    {
        std::vector<std::vector<std::string>> rows;
        for (const CTestHost::Row& r : host.m_rows)
            rows.push_back(r.cols);
        return rows;
    }

    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
};

TEST_F(ListAgreement, TheProgramLoadsAListWrittenByWindows)
{
    std::string path = NewPath();
    WinWrite(path, "0", "num", "7");
    WinWrite(path, "0", "name", "读卡");
    WinWrite(path, "0", "data", "05 20 00");
    WinWrite(path, "0", "bAutoGetLen", "1");
    WinWrite(path, "1", "num", "3");
    WinWrite(path, "1", "name", "转换器 GID");
    WinWrite(path, "1", "data", "01 03 00 C0");
    WinWrite(path, "1", "bAutoGetLen", "0");
    CHidBenchDlg dlg(host, bus, clock, path);
    dlg.OnInitDialog();
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"3", "转换器 GID", "01 03 00 C0", TXT_NO},
                                                     {"7", "读卡", "05 20 00", TXT_YES}}),
              Rows());
    EXPECT_TRUE(host.m_boxes.empty());
}

TEST_F(ListAgreement, WindowsReadsTheListTheProgramSaves)
{
    std::string path = NewPath();
    // Stale sections of a longer list go when the program saves.
    WinWrite(path, "2", "num", "99");
    {
        CHidBenchDlg dlg(host, bus, clock, path);
        dlg.OnInitDialog();
        host.m_rows.clear();
        dlg.InsertRow("读卡器 寻卡", "02 26", 1, 5);
        dlg.InsertRow("  转换器  ", "01 03 00 C0", 0, -3);
        dlg.OnDestroy();
    }
    EXPECT_EQ(-3, WinGetInt(path, "0", "num", -1));
    EXPECT_EQ(5, WinGetInt(path, "1", "num", -1));
    EXPECT_EQ(-1, WinGetInt(path, "2", "num", -1));
    std::string value;
    EXPECT_TRUE(WinGetString(path, "0", "name", &value));
    EXPECT_EQ("  转换器  ", value);
    EXPECT_TRUE(WinGetString(path, "1", "name", &value));
    EXPECT_EQ("读卡器 寻卡", value);
    EXPECT_TRUE(WinGetString(path, "1", "data", &value));
    EXPECT_EQ("02 26", value);
    EXPECT_EQ(0, WinGetInt(path, "0", "bAutoGetLen", 7));
    EXPECT_EQ(1, WinGetInt(path, "1", "bAutoGetLen", 7));
}

TEST_F(ListAgreement, AMissingFileIsAnEmptyListForBoth)
{
    std::string path = NewPath();
    EXPECT_EQ(-1, WinGetInt(path, "0", "num", -1));
    std::string value;
    EXPECT_FALSE(WinGetString(path, "0", "name", &value));
    CHidBenchDlg dlg(host, bus, clock, path);
    dlg.OnInitDialog();
    EXPECT_TRUE(host.m_rows.empty());
    EXPECT_TRUE(host.m_boxes.empty());
    ExpectSameReading(path, {{"0", "num"}}, "missing file");
}

} // namespace
