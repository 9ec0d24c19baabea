// The command list: ordering and duplicates, the edit buttons, and data.ini as it is read
// at start and written at the end.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "app/encoding.h"
#include "app/hidbench_dlg.h"
#include "host/texts.h"
#ifdef _WIN32
#include "platform/hidtypes.h"
#endif
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace {

typedef std::vector<std::string> Strings;

// Gives the code page 936 bytes of a UTF-8 literal, for building file contents. A text that cannot
// be converted fails the test through EXPECT_TRUE but does not stop it.
std::string Gbk(const std::string& utf8)
{
    std::string out;
    EXPECT_TRUE(Utf8ToCp936(utf8, &out)) << utf8;
    return out;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Members are destroyed in reverse order: the dialog goes first, before the host, bus and clock it
// was built on, and the folder with its data.ini goes last.
class CommandList : public ::testing::Test {
protected:
    CTempDir dir;
    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
    std::unique_ptr<CHidBenchDlg> dlg;

    // The dialog opens on dir/data.ini.
    void Open()
    {
        // The new dialog is constructed before reset deletes the old one, and the old one gets no
        // OnDestroy here. A test that needs the closing save calls OnDestroy itself or uses
        // Restart.
        dlg.reset(new CHidBenchDlg(host, bus, clock, dir.Path("data.ini")));
        dlg->OnInitDialog();
    }
    // Closes the dialog (saving the list) and opens a new one on the same file.
    void Restart()
    {
        dlg->OnDestroy();
        dlg.reset();
        // The same host object is emptied in place, after the close. Boxes raised while closing
        // are dropped with it, so later checks on m_boxes see only what the new dialog reports.
        host = CTestHost();
        Open();
    }
    void Fields(const std::string& number, const std::string& name, const std::string& data, int autoLen)
    {
        host.SetItemText(IDC_EDIT_NUMBER, number);
        host.SetItemText(IDC_EDIT_NAME, name);
        host.SetItemText(IDC_EDIT_DATA, data);
        host.SetCheck(IDC_AUTO_LEN, autoLen);
    }
    // Calls OnAdd itself and not OnCommand(IDC_ADD), so the row is in the list but not yet in the
    // file; the save comes with OnDestroy. Tests that look at the file right after an edit go
    // through OnCommand.
    void Add(const std::string& number, const std::string& name = "n", const std::string& data = "01", int autoLen = 0)
    {
        Fields(number, name, data, autoLen);
        dlg->OnAdd();
    }
    // Gives the cells of one column from top to bottom: 0 is the number, 1 the name, 2 the data,
    // and 3 the automatic length flag as TXT_YES or TXT_NO.
    Strings Column(int column)
    {
        Strings out;
        for (const CTestHost::Row& r : host.m_rows)
            out.push_back(r.cols[column]);
        return out;
    }
    Strings BoxTexts()
    {
        Strings out;
        for (const CTestHost::Box& b : host.m_boxes)
            out.push_back(b.text);
        return out;
    }
    // Selecting a row as the operator does: the notification fills the fields.
    void Pick(int row)
    {
        host.Select({row});
        long result = 1;
        // Marking the row in the host does not tell the dialog, so the notification is sent by
        // hand. The state needs the bit 0x0002, or the fields stay as they are.
        dlg->OnItemChangedList(row, 0, 0x0002, &result);
    }
};

TEST_F(CommandList, RowsStayInAscendingOrderAndNumbersUnique)
{
    Open();
    Add("5");
    Add("2");
    Add("9");
    EXPECT_EQ((Strings{"2", "5", "9"}), Column(0));
    EXPECT_TRUE(host.m_boxes.empty());

    // The name "again" must not show up in column 1: a duplicate neither replaces the existing row
    // nor adds a second one.
    Add("5", "again");
    EXPECT_EQ((Strings{"2", "5", "9"}), Column(0));
    EXPECT_EQ((Strings{"n", "n", "n"}), Column(1));
    ASSERT_EQ(1u, host.m_boxes.size());
    EXPECT_EQ(TXT_NUMBER_EXISTS, host.m_boxes[0].text);
    EXPECT_EQ(TXT_TITLE_NOTICE, host.m_boxes[0].title);
    EXPECT_EQ(ICON_WARNING, host.m_boxes[0].icon);

    Add("-3", "neg", "AA BB", 1);
    // An empty number field reads as 0, so this row lands between -3 and 2.
    Add("");
    EXPECT_EQ((Strings{"-3", "0", "2", "5", "9"}), Column(0));
    EXPECT_EQ((Strings{"neg", "AA BB", TXT_YES}),
              (Strings{host.m_rows[0].cols[1], host.m_rows[0].cols[2], host.m_rows[0].cols[3]}));
    EXPECT_EQ(TXT_NO, host.m_rows[1].cols[3]);
    Add(""); // a second empty number is 0 again
    EXPECT_EQ(5u, host.m_rows.size());
    // One box is from the repeated 5 and one from the repeated 0.
    EXPECT_EQ(2u, host.m_boxes.size());
}

// Each text is added as a row and the stored number compared. Spaces around the number and a plus
// sign are accepted; trailing letters, a lone minus, two numbers or a value outside 32 bits make
// the whole field 0. So 2147483647 is kept, while 2147483648 becomes 0 and is not clamped.
TEST_F(CommandList, NumberFieldReadsAsADialogItemInteger)
{
    struct {
        const char* text;
        const char* row;
    } cases[] = {
        {"", "0"},
        {"abc", "0"},
        {"12abc", "0"},
        {"  12", "12"},
        {"+7", "7"},
        {"7 ", "7"},
        {"-", "0"},
        {"1 2", "0"},
        {"2147483647", "2147483647"},
        {"2147483648", "0"},
        {"-2147483648", "-2147483648"},
        {"-2147483649", "0"},
        {"99999999999999999999", "0"},
    };
    Open();
    for (const auto& c : cases) {
        // Several cases give 0 and two give 7, so a row left from an earlier case would have the
        // next one refused as a duplicate.
        host.m_rows.clear();
        Add(c.text);
        ASSERT_EQ(1u, host.m_rows.size()) << c.text;
        EXPECT_EQ(c.row, host.m_rows[0].cols[0]) << "'" << c.text << "'";
    }
}

TEST_F(CommandList, ModifyReplacesTheSelectedRowByNumber)
{
    Open();
    Add("1", "one", "01", 1);
    Add("2", "two", "02", 0);
    Add("3", "three", "03", 1);

    Pick(1);
    EXPECT_EQ("2", host.m_text[IDC_EDIT_NUMBER]);
    EXPECT_EQ("two", host.m_text[IDC_EDIT_NAME]);
    EXPECT_EQ("02", host.m_text[IDC_EDIT_DATA]);
    EXPECT_EQ(0, host.m_check[IDC_AUTO_LEN]);
    host.SetItemText(IDC_EDIT_NAME, "zwei");
    // The number is still 2, which is taken only by the row being modified, so this must not be
    // refused as a duplicate.
    dlg->OnModify();
    EXPECT_EQ((Strings{"1", "2", "3"}), Column(0));
    EXPECT_EQ((Strings{"one", "zwei", "three"}), Column(1));

    // A new number moves the row to its place.
    Pick(0);
    EXPECT_EQ(1, host.m_check[IDC_AUTO_LEN]);
    // Number 1 becomes 9, so the row goes from index 0 to index 2 and has to take its name "one"
    // and its set flag along.
    host.SetItemText(IDC_EDIT_NUMBER, "9");
    dlg->OnModify();
    EXPECT_EQ((Strings{"2", "3", "9"}), Column(0));
    EXPECT_EQ((Strings{"zwei", "three", "one"}), Column(1));
    EXPECT_EQ(TXT_YES, host.m_rows[2].cols[3]);
    EXPECT_TRUE(host.m_boxes.empty());
}

TEST_F(CommandList, ModifyToANumberTakenByAnotherRowKeepsTheRow)
{
    Open();
    Add("1", "one");
    Add("2", "two");
    Add("3", "three");
    Pick(1);
    // The row numbered 2 asks for 3, which another row has. The refusal covers the whole edit: the
    // new name is not applied either, and the row is not removed on the way.
    host.SetItemText(IDC_EDIT_NUMBER, "3");
    host.SetItemText(IDC_EDIT_NAME, "changed");
    dlg->OnModify();
    EXPECT_EQ((Strings{"1", "2", "3"}), Column(0));
    EXPECT_EQ((Strings{"one", "two", "three"}), Column(1));
    EXPECT_EQ((Strings{TXT_NUMBER_EXISTS}), BoxTexts());
}

TEST_F(CommandList, ModifyNeedsExactlyOneSelectedRow)
{
    Open();
    Add("1");
    Add("2");
    // The fields hold a valid new row, so if Modify went ahead with no selection or with two rows,
    // a 7 would appear in column 0.
    Fields("7", "x", "07", 0);
    host.Select({});
    dlg->OnModify();
    host.Select({0, 1});
    dlg->OnModify();
    EXPECT_EQ((Strings{TXT_SELECT_TO_MODIFY, TXT_MODIFY_AMBIGUOUS}), BoxTexts());
    EXPECT_EQ((Strings{"1", "2"}), Column(0));
}

TEST_F(CommandList, DeleteRemovesEverySelectedRow)
{
    Open();
    for (const char* n : {"1", "2", "3", "4", "5"})
        Add(n);
    // The indexes are those before any row is gone. Deleting from the front without allowing for
    // the shift would take 1, then 4, then nothing, and leave 2, 3 and 5 in place of 2 and 4.
    host.Select({0, 2, 4});
    dlg->OnDelete();
    EXPECT_EQ((Strings{"2", "4"}), Column(0));
    // With nothing selected Delete does nothing and shows no box, unlike Modify.
    host.Select({});
    dlg->OnDelete();
    EXPECT_EQ((Strings{"2", "4"}), Column(0));
    EXPECT_TRUE(host.m_boxes.empty());
}

TEST_F(CommandList, SelectionNotificationsFillTheFieldsOnlyForASelectedRow)
{
    Open();
    Add("4", "four", "04 05", 1);
    // The fields are filled only when the item is a real row, the subitem is 0 and the state has
    // the bit 0x0002. The state 0x0003 has that bit among others and fills; 0x0001 lacks it and
    // does not.
    struct {
        int item, subItem;
        unsigned state;
        bool fills;
    } cases[] = {
        {0, 0, 0x0002, true},  {0, 0, 0x0003, true},  {-1, 0, 0x0002, false},
        {0, 1, 0x0002, false}, {0, 0, 0x0001, false},
    };
    for (const auto& c : cases) {
        // Emptied before each case, or the text of an earlier fill would hide that this one did
        // nothing.
        Fields("", "", "", 0);
        // Starts at 7 so that the expected 0 must have been written by the handler, also in the
        // cases that fill nothing.
        long result = 7;
        dlg->OnItemChangedList(c.item, c.subItem, c.state, &result);
        EXPECT_EQ(0, result);
        EXPECT_EQ(c.fills ? "4" : "", host.m_text[IDC_EDIT_NUMBER]) << c.item << " " << c.subItem << " " << c.state;
        EXPECT_EQ(c.fills ? "four" : "", host.m_text[IDC_EDIT_NAME]);
        EXPECT_EQ(c.fills ? "04 05" : "", host.m_text[IDC_EDIT_DATA]);
        EXPECT_EQ(c.fills ? 1 : 0, host.m_check[IDC_AUTO_LEN]);
    }
}

TEST_F(CommandList, SavedListComesBackAfterARestart)
{
    Open();
    Add("3", "c", "03", 1);
    Add("1", "a", "01", 1);
    // The spaces belong to the name. They are saved inside quotes, which brings them back after
    // the restart.
    Add("2", " padded ", "02", 0);
    Restart();
    // Sections count row positions from 0 and are independent of the command number, so command 1
    // is stored in [0]. The order is that of the sorted list, not that of adding.
    EXPECT_EQ("[0]\r\nnum=1\r\nname=a\r\ndata=01\r\nbAutoGetLen=1\r\n"
              "[1]\r\nnum=2\r\nname=\" padded \"\r\ndata=02\r\nbAutoGetLen=0\r\n"
              "[2]\r\nnum=3\r\nname=c\r\ndata=03\r\nbAutoGetLen=1\r\n",
              dir.Read("data.ini"));
    EXPECT_EQ((Strings{"1", "2", "3"}), Column(0));
    EXPECT_EQ((Strings{"a", " padded ", "c"}), Column(1));
    EXPECT_EQ((Strings{TXT_YES, TXT_NO, TXT_YES}), Column(3));
    EXPECT_TRUE(host.m_boxes.empty());
}

TEST_F(CommandList, SaveLeavesNoSectionsOfALongerList)
{
    Open();
    for (const char* n : {"1", "2", "3", "4", "5"})
        Add(n);
    Restart();
    // Removes 1, 4 and 5 from the saved five. The rows 2 and 3 that remain become [0] and [1]; if
    // the old [2] to [4] stayed in the file, the next start would read them as rows again.
    host.Select({0, 3, 4});
    dlg->OnDelete();
    Restart();
    EXPECT_EQ("[0]\r\nnum=2\r\nname=n\r\ndata=01\r\nbAutoGetLen=0\r\n"
              "[1]\r\nnum=3\r\nname=n\r\ndata=01\r\nbAutoGetLen=0\r\n",
              dir.Read("data.ini"));
    EXPECT_EQ((Strings{"2", "3"}), Column(0));
    EXPECT_TRUE(host.m_boxes.empty());
    // A temporary or backup file left behind by the save would be listed here.
    EXPECT_EQ(Strings{"data.ini"}, dir.Names());
}

// Loading counts up from [0] and ends at the first index whose section is absent or whose num is
// absent or empty: with only [0] and [2] in the file, just number 1 is loaded. A repeated number
// does not end it. That section is skipped with a box, and the one after it is still read. The
// value -1 does not end it either.
TEST_F(CommandList, LoadReadsSectionsInIndexOrderUpToTheFirstMissingOne)
{
    struct {
        const char* what;
        std::string file;
        Strings numbers;
        Strings boxes;
    } cases[] = {
        {"missing file", "", {}, {}},
        {"out of order", "[0]\r\nnum=7\r\n[1]\r\nnum=3\r\n", {"3", "7"}, {}},
        {"gap", "[0]\r\nnum=1\r\n[2]\r\nnum=3\r\n", {"1"}, {}},
        {"missing num key", "[0]\r\nnum=1\r\n[1]\r\nname=x\r\n[2]\r\nnum=3\r\n", {"1"}, {}},
        {"empty num", "[0]\r\nnum=1\r\n[1]\r\nnum=\r\n[2]\r\nnum=3\r\n", {"1"}, {}},
        {"-1 is a number", "[0]\r\nnum=-1\r\n[1]\r\nnum=4\r\n", {"-1", "4"}, {}},
        {"repeated number", "[0]\r\nnum=2\r\n[1]\r\nnum=2\r\n[2]\r\nnum=1\r\n", {"1", "2"}, {TXT_NUMBER_EXISTS}},
        {"by hand", "; made by hand\n[ 0 ]\nNUM = 12 \nName = x\n", {"12"}, {}},
    };
    for (const auto& c : cases) {
        // Each case compares all rows and all boxes, so nothing from the case before may remain in
        // the host.
        host = CTestHost();
        // An empty text in the table means that there is no file, not that the file is empty.
        if (c.file.empty())
            std::filesystem::remove(dir.Dir() / "data.ini");
        else
            dir.Write("data.ini", c.file);
        Open();
        EXPECT_EQ(c.numbers, Column(0)) << c.what;
        EXPECT_EQ(c.boxes, BoxTexts()) << c.what;
    }
    // Names and flags come from their keys, defaults where a key is missing.
    host = CTestHost();
    dir.Write("data.ini", "[0]\r\nnum=1\r\nbAutoGetLen=5\r\n[1]\r\nnum=2\r\nname=b\r\ndata=0B\r\nbAutoGetLen=0\r\n");
    Open();
    EXPECT_EQ((Strings{"", "b"}), Column(1));
    EXPECT_EQ((Strings{"", "0B"}), Column(2));
    // A stored flag of 5 shows as yes, so it is not compared with 1 alone.
    EXPECT_EQ((Strings{TXT_YES, TXT_NO}), Column(3));
}

// Number 5 stands in [0], [2] and [4], with smaller numbers between them. Sorting must not change
// which one wins: the row named "first" stays, and the two later sections give one box each.
TEST_F(CommandList, RepeatedNumberInAnUnsortedFileKeepsItsFirstSection)
{
    dir.Write("data.ini", "[0]\r\nnum=5\r\nname=first\r\n[1]\r\nnum=2\r\nname=two\r\n"
                          "[2]\r\nnum=5\r\nname=second\r\n[3]\r\nnum=1\r\nname=one\r\n"
                          "[4]\r\nnum=5\r\nname=third\r\n");
    Open();
    EXPECT_EQ((Strings{"1", "2", "5"}), Column(0));
    EXPECT_EQ((Strings{"one", "two", "first"}), Column(1));
    EXPECT_EQ((Strings{TXT_NUMBER_EXISTS, TXT_NUMBER_EXISTS}), BoxTexts());
}

TEST_F(CommandList, ChineseFileInCodePage936IsSavedByteForByte)
{
    // The list shows UTF-8 while the file holds code page 936. The keys, their order and the line
    // ends are written here just as SaveList writes them, so the two files can be compared whole.
    std::string file = "[0]\r\nnum=1\r\nname=" + Gbk("读卡器寻卡") +
                       "\r\ndata=04 20 52\r\nbAutoGetLen=1\r\n"
                       "[1]\r\nnum=2\r\nname=" +
                       Gbk("转换器") + "\r\ndata=01 22 00 3A\r\nbAutoGetLen=0\r\n";
    dir.Write("data.ini", file);
    Open();
    EXPECT_EQ((Strings{"读卡器寻卡", "转换器"}), Column(1));
    // An unchanged list is not written at the end; the save itself is written here.
    dlg->m_iniPath = dir.Path("copy.ini");
    EXPECT_TRUE(dlg->SaveList());
    EXPECT_EQ(file, dir.Read("copy.ini"));
    EXPECT_TRUE(host.m_boxes.empty());
}

TEST_F(CommandList, UntouchedRowsKeepTheirBytes)
{
    // Row 1 as another program or another build left it; the operator then adds row 2
    // and the file is saved. Row 1 must come back byte for byte.
    const std::string row2 = "[1]\r\nnum=2\r\nname=n\r\ndata=02\r\nbAutoGetLen=0\r\n";
    struct {
        const char* what;
        std::string name, data;
        size_t shownData = 0; // bytes of data the list shows, when not all
    } cases[] = {
        {"invalid double-byte sequence", "A\x81 B", "01 \x81\x30"},
        {"stray lead byte at the end", "AB\x81", "\xFE"},
        {"UTF-8 without a byte-order mark", "\xE8\xAF\xBB\xE5\x8D\xA1\xE5\x99\xA8", "\xE2\x82\xAC 01"},
        {"user-defined areas", "\xAA\xA1\xFE\xFE\xA1\x40", "\xF8\xA1 02"},
        {"single bytes 80 and FF", "\x80\xFF", "\x80"},
        {"code page 936", Gbk("读卡器寻卡"), "04 20 52"},
        // The list shows the first 259 bytes, as the original read them.
        {"longer than the list shows", std::string(300, 'n'), Repeat("01 ", 120) + "\xB6", 259},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = CTestHost();
        std::string file = "[0]\r\nnum=1\r\nname=" + c.name + "\r\ndata=" + c.data + "\r\nbAutoGetLen=1\r\n";
        dir.Write("data.ini", file);
        Open();
        ASSERT_EQ(1u, host.m_rows.size());
        // Only the long case sets this. Its data is 120 * 3 + 1 = 361 bytes, of which the list
        // shows 259, yet the saved file must hold all 361 and the full name of 300 bytes.
        if (c.shownData) {
            EXPECT_EQ(c.data.substr(0, c.shownData), host.m_rows[0].cols[2]);
        }
        Fields("2", "n", "02", 0);
        dlg->OnCommand(IDC_ADD);
        EXPECT_TRUE(host.m_boxes.empty());
        EXPECT_EQ(file + row2, dir.Read("data.ini"));
        // And again after a restart.
        Restart();
        // The added row is what makes OnDestroy write. With an unchanged list there would be no
        // save, and the check below would pass without testing one.
        Add("3");
        dlg->OnDestroy();
        // Row 3 goes after the others, so the earlier contents must be found at position 0.
        EXPECT_EQ(0u, dir.Read("data.ini").find(file + row2));
    }
}

TEST_F(CommandList, RowsLeftByADeleteKeepTheirBytes)
{
    // Each row's name ends in a byte that is no character: only the row's own stored
    // bytes can bring it back, so a row saved with another row's bytes shows.
    auto row = [](int section, int number) {
        const std::string n = std::to_string(number);
        return "[" + std::to_string(section) + "]\r\nnum=" + n + "\r\nname=r" + n + "\x81\r\ndata=0" + n +
               "\r\nbAutoGetLen=0\r\n";
    };
    dir.Write("data.ini", row(0, 1) + row(1, 2) + row(2, 3) + row(3, 4) + row(4, 5));
    Open();
    // Deletes 1, 3 and 4. Number 2 then moves from section 1 to 0 and number 5 from section 4 to
    // 1: the section headers are new, but each name must keep its own digit and its trailing byte
    // 81.
    host.Select({0, 2, 3});
    dlg->OnCommand(IDC_DELETE);
    EXPECT_TRUE(host.m_boxes.empty());
    EXPECT_EQ(row(0, 2) + row(1, 5), dir.Read("data.ini"));
}

TEST_F(CommandList, FilesWithAByteOrderMarkKeepItAndTheirEncoding)
{
    // Characters that code page 936 lacks, and bytes that are not UTF-8, stay as they are.
    auto utf16 = [](const std::u16string& text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t u : text) {
            // Low byte first, in line with the mark FF FE: the character [ is 0x005B and becomes
            // 5B 00.
            bytes += (char)(u & 0xFF);
            bytes += (char)(u >> 8);
        }
        return bytes;
    };
    // Both files have an emoji in the name and one malformed piece in the data: a lone C3 in the
    // UTF-8 file, an unpaired DC00 in the UTF-16 file. Decoding and encoding again could not bring
    // those pieces back, so the stored bytes must be used.
    const std::string files[] = {
        "\xEF\xBB\xBF[0]\r\nnum=1\r\nname=caf\xC3\xA9 \xF0\x9F\x98\x80\r\ndata=\xC3 01\r\nbAutoGetLen=0\r\n",
        utf16(u"[0]\r\nnum=1\r\nname=\xD83D\xDE00 x\r\ndata=\xDC00 01\r\nbAutoGetLen=0\r\n"),
    };
    for (const std::string& file : files) {
        host = CTestHost();
        dir.Write("data.ini", file);
        Open();
        ASSERT_EQ(1u, host.m_rows.size());
        Add("2", "读", "02");
        dlg->OnDestroy();
        EXPECT_EQ(0u, dir.Read("data.ini").find(file)) << "row 1 and the byte-order mark are kept";
        host = CTestHost();
        Open();
        EXPECT_EQ((Strings{"1", "2"}), Column(0));
        // The character comes back only if the new row was written in the encoding that the file's
        // mark announces.
        EXPECT_EQ("读", host.m_rows[1].cols[1]);
        EXPECT_TRUE(host.m_boxes.empty());
    }

    // A UTF-16 file cut in the middle of a unit, inside the last value: that value is
    // written as its text, or the rows after it would be read off their units.
    host = CTestHost();
    // The helper gives an even number of bytes, and the extra 30 is the first half of a unit that
    // has no second half.
    dir.Write("data.ini", utf16(u"[0]\r\nnum=1\r\nname=x\r\nbAutoGetLen=0\r\ndata=01") + "\x30");
    Open();
    Add("2", "y", "02");
    dlg->OnDestroy();
    std::string saved = dir.Read("data.ini");
    host = CTestHost();
    Open();
    EXPECT_EQ((Strings{"1", "2"}), Column(0));
    // The half unit was read as U+FFFD, which is EF BF BD in UTF-8, and is now stored as that
    // character.
    EXPECT_EQ((Strings{"01\xEF\xBF\xBD", "02"}), Column(2));
    // Adding row 3 and deleting it again makes the dialog save a list equal to the loaded one. The
    // result must match the earlier file, which shows that the repaired value no longer changes
    // from save to save.
    Add("3");
    Pick(2);
    dlg->OnCommand(IDC_DELETE);
    EXPECT_EQ(saved, dir.Read("data.ini")) << "the file came back the same";
}

TEST_F(CommandList, AnEditedRowIsEncodedAfresh)
{
    // A user-defined character the operator typed or kept is stored as Windows stores it.
    dir.Write("data.ini", "[0]\r\nnum=1\r\nname=x\r\ndata=\xAA\xA1\r\nbAutoGetLen=0\r\n");
    Open();
    // The bytes AA A1 stand for the user-defined character U+E000, which is EE 80 80 in UTF-8.
    EXPECT_EQ("\xEE\x80\x80", host.m_rows[0].cols[2]);
    Pick(0);
    // This is U+E001, the next one, so the file should get AA A2. The data field is not touched,
    // but it is encoded again from its text and must still come out as AA A1.
    host.SetItemText(IDC_EDIT_NAME, "y \xEE\x80\x81");
    dlg->OnCommand(IDC_MODIFY);
    EXPECT_TRUE(host.m_boxes.empty());
    EXPECT_EQ("[0]\r\nnum=1\r\nname=y \xAA\xA2\r\ndata=\xAA\xA1\r\nbAutoGetLen=0\r\n", dir.Read("data.ini"));
}

TEST_F(CommandList, NumberMinusOneIsRefusedAtAddAndModify)
{
    // Older versions stop reading at a row numbered -1, losing every row after it.
    Open();
    Add("1", "one");
    Add("-1");
    Pick(0);
    // The leading space shows that the number read from the field is tested, not its text.
    host.SetItemText(IDC_EDIT_NUMBER, " -1");
    dlg->OnModify();
    ASSERT_EQ((Strings{TXT_NUMBER_MINUS_ONE, TXT_NUMBER_MINUS_ONE}), BoxTexts());
    EXPECT_EQ(TXT_TITLE_NOTICE, host.m_boxes[0].title);
    EXPECT_EQ(ICON_WARNING, host.m_boxes[0].icon);
    EXPECT_EQ(Strings{"1"}, Column(0));
    EXPECT_EQ(Strings{"one"}, Column(1));
    // Other negative numbers are accepted. The ban covers only edits: a -1 that is already in a
    // file is still loaded as a row.
    Add("-2");
    EXPECT_EQ((Strings{"-2", "1"}), Column(0));
}

TEST_F(CommandList, EachEditIsSavedAtOnce)
{
    Open();
    Fields("1", "a", "01", 1);
    dlg->OnCommand(IDC_ADD);
    const std::string one = "[0]\r\nnum=1\r\nname=a\r\ndata=01\r\nbAutoGetLen=1\r\n";
    EXPECT_EQ(one, dir.Read("data.ini")) << "a crash now must not lose the row";
    Fields("2", "b", "02", 0);
    dlg->OnCommand(IDC_ADD);
    Pick(1);
    // Only the second row is edited, so the file must still begin with the unchanged text of the
    // first.
    host.SetItemText(IDC_EDIT_NAME, "B");
    dlg->OnCommand(IDC_MODIFY);
    EXPECT_EQ(one + "[1]\r\nnum=2\r\nname=B\r\ndata=02\r\nbAutoGetLen=0\r\n", dir.Read("data.ini"));
    host.Select({1});
    dlg->OnCommand(IDC_DELETE);
    EXPECT_EQ(one, dir.Read("data.ini"));
    EXPECT_TRUE(host.m_boxes.empty());

    // The end writes nothing when nothing changed: what another program wrote since stays.
    dir.Write("data.ini", "[0]\r\nnum=9\r\n");
    dlg->OnDestroy();
    EXPECT_EQ("[0]\r\nnum=9\r\n", dir.Read("data.ini"));
    EXPECT_TRUE(host.m_boxes.empty());
}

TEST_F(CommandList, AFailedSaveIsReportedAtTheEditAndTriedAgainAtTheEnd)
{
    Open();
    // The folder does not exist yet, so the save fails. The row still enters the list, and the box
    // gives the path after the message.
    dlg->m_iniPath = dir.Path("later/data.ini");
    Fields("1", "a", "01", 0);
    dlg->OnCommand(IDC_ADD);
    EXPECT_EQ(Strings{std::string(TXT_SAVE_FAILED) + "\n" + dlg->m_iniPath}, BoxTexts());
    EXPECT_EQ(Strings{"1"}, Column(0));
    // A refused add changes nothing, so nothing is saved or reported.
    dlg->OnCommand(IDC_ADD);
    EXPECT_EQ((Strings{std::string(TXT_SAVE_FAILED) + "\n" + dlg->m_iniPath, TXT_NUMBER_EXISTS}), BoxTexts());
    std::filesystem::create_directory(dir.Dir() / "later");
    // The failed save left the list marked as changed, so closing tries again. The folder exists
    // by now, and the count below stays at two because a save that works reports nothing.
    dlg->OnDestroy();
    EXPECT_EQ(2u, host.m_boxes.size());
    EXPECT_EQ("[0]\r\nnum=1\r\nname=a\r\ndata=01\r\nbAutoGetLen=0\r\n", dir.Read("later/data.ini"));
}

TEST_F(CommandList, AFileOverSixtyFourMebibytesIsNotReadNorReplaced)
{
    // 64 * 1048576 + 1 = 67108865 bytes, one more than 64 MiB.
    const uintmax_t size = (64u << 20) + 1;
    dir.Write("data.ini", "[0]\r\nnum=1\r\n");
    // The file is grown behind a valid first section, so the empty list below shows that not even
    // that row was taken from it.
    std::filesystem::resize_file(dir.Dir() / "data.ini", size);
    Open();
    EXPECT_TRUE(host.m_rows.empty());
    EXPECT_EQ(Strings{std::string(TXT_DATA_TOO_LARGE) + "\n" + dir.Path("data.ini")}, BoxTexts());
    Fields("1", "a", "01", 0);
    dlg->OnCommand(IDC_ADD);
    dlg->OnDestroy();
    // Only the last box is checked, since the edit and the close can each report the failure.
    EXPECT_EQ(std::string(TXT_SAVE_FAILED) + "\n" + dir.Path("data.ini"), host.m_boxes.back().text);
    // The unchanged size shows that the file was not replaced by the short list, which would have
    // lost what could not be read.
    EXPECT_EQ(size, std::filesystem::file_size(dir.Dir() / "data.ini"));
    EXPECT_EQ(Strings{"data.ini"}, dir.Names());
}

#ifdef _WIN32
TEST_F(CommandList, AReadOnlyFileOrAFolderIsLeftAlone)
{
    // Linux: tests/test_store_faults.cpp, with mode bits, a FIFO and a folder.
    const std::string file = "[0]\r\nnum=1\r\nname=a\r\ndata=01\r\nbAutoGetLen=0\r\n";
    dir.Write("data.ini", file);
    std::wstring path = dir.Dir() / "data.ini";
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    Open();
    Fields("2", "b", "02", 0);
    dlg->OnCommand(IDC_ADD);
    EXPECT_EQ(Strings{std::string(TXT_SAVE_FAILED) + "\n" + dir.Path("data.ini")}, BoxTexts());
    EXPECT_EQ(file, dir.Read("data.ini"));
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    // The attribute comes off so that a folder can take the file's name below.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Strings{"data.ini"}, dir.Names());

    std::filesystem::remove(dir.Dir() / "data.ini");
    std::filesystem::create_directory(dir.Dir() / "data.ini");
    host = CTestHost();
    Open();
    EXPECT_TRUE(host.m_rows.empty());
    Fields("2", "b", "02", 0);
    dlg->OnCommand(IDC_ADD);
    // Exactly one box, from the save: opening on a folder gives an empty list without a message.
    EXPECT_EQ(Strings{std::string(TXT_SAVE_FAILED) + "\n" + dir.Path("data.ini")}, BoxTexts());
    EXPECT_TRUE(std::filesystem::is_directory(dir.Dir() / "data.ini"));
}
#endif

// Each text is tried through Add and through Modify and must be refused by both with the same
// message. A new file is written in code page 936, so an emoji cannot be stored here, though a
// file with a byte-order mark can hold one. The last name is built with its length of 3, because
// the literal alone would end at the zero byte and give a plain "a".
TEST_F(CommandList, TextsThatOneLineOfTheFileCannotHoldAreRefused)
{
    struct {
        std::string name, data;
        const char* message;
    } cases[] = {
        {"a\nb", "01", TXT_TEXT_LINE_BREAK},
        {"a", "01\r02", TXT_TEXT_LINE_BREAK},
        {"\xF0\x9F\x98\x80", "01", TXT_TEXT_NOT_STORABLE}, // no emoji in code page 936
        {"a", "01\xC3", TXT_TEXT_NOT_STORABLE},            // not UTF-8
        {std::string("a\0b", 3), "01", TXT_TEXT_NOT_STORABLE},
    };
    Open();
    Add("1", "keep", "01");
    for (const auto& c : cases) {
        host.m_boxes.clear();
        Add("2", c.name, c.data);
        // Brings the row's own number 1 back into the fields in place of the refused 2, so only
        // the text can be the reason when Modify is refused.
        Pick(0);
        host.SetItemText(IDC_EDIT_NAME, c.name);
        host.SetItemText(IDC_EDIT_DATA, c.data);
        dlg->OnModify();
        EXPECT_EQ((Strings{c.message, c.message}), BoxTexts());
        EXPECT_EQ(TXT_TITLE_NOTICE, host.m_boxes[0].title);
        EXPECT_EQ(ICON_WARNING, host.m_boxes[0].icon);
        EXPECT_EQ(Strings{"1"}, Column(0));
        EXPECT_EQ(Strings{"keep"}, Column(1));
    }
}

TEST_F(CommandList, FailedSaveIsReported)
{
    Open();
    Add("1");
    // Changed after the row was added, so the single box below comes from the closing save.
    dlg->m_iniPath = dir.Path("missing-folder/data.ini");
    dlg->OnDestroy();
    ASSERT_EQ(1u, host.m_boxes.size());
    EXPECT_EQ(std::string(TXT_SAVE_FAILED) + "\n" + dlg->m_iniPath, host.m_boxes[0].text);
    EXPECT_EQ(TXT_TITLE_NOTICE, host.m_boxes[0].title);
    EXPECT_EQ(ICON_WARNING, host.m_boxes[0].icon);
}

TEST_F(CommandList, AnEmptyListCreatesNoFile)
{
    Open();
    // Nothing was changed, so the close has nothing to write, and a start without a data.ini
    // leaves none behind.
    dlg->OnDestroy();
    EXPECT_FALSE(dir.Exists("data.ini"));
    EXPECT_TRUE(host.m_boxes.empty());
}

} // namespace
