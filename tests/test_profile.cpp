// The private-profile reader and writer and the code page 936 conversions under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/encoding.h"
#include "app/profile.h"
#include "support/temp_dir.h"

namespace {

// U+FFFD in UTF-8, the replacement character that Cp936ToUtf8 puts where bytes cannot be decoded.
const std::string kFffd = "\xEF\xBF\xBD";

// Lets the cases be written in UTF-8 and turned into the bytes a file would hold. It uses EXPECT
// because the fatal ASSERT macros need a function that returns void.
std::string Gbk(const std::string& utf8)
{
    std::string out;
    EXPECT_TRUE(Utf8ToCp936(utf8, &out)) << utf8;
    return out;
}

struct ReadCase {
    const char* what;
    // A std::string and not a char pointer, because the UTF-16 case contains zero bytes.
    std::string file;
    const char* section;
    const char* key;
    bool found;
    std::string value;
};

TEST(Profile, ReadsValuesAsTheProfileFunctionsDo)
{
    // In the damaged case, 81 is a lead byte but the blank after it is no trail byte, so only the
    // 81 is replaced and the blank stays. The UTF-16 text needs its length, 24: two bytes of mark
    // and eleven characters of two bytes. Its literal is split after the first \0 because the
    // digit 0 that follows would otherwise join the escape.
    const std::vector<ReadCase> cases = {
        {"plain", "[0]\r\nnum=1\r\n", "0", "num", true, "1"},
        {"names ignore case, LF ends lines", "[Sec]\nKey=v\n", "sEC", "KEY", true, "v"},
        {"blanks around names and =", "  [ 0 ]  \r\n\t num \t= \t5  \r\n", "0", "num", true, "5"},
        {"lone CR ends lines", "[0]\rnum=3\rname=x", "0", "num", true, "3"},
        {"comment line", "[0]\r\n;num=9\r\nnum=5\r\n", "0", "num", true, "5"},
        {"first repeated key wins", "[0]\r\nnum=1\r\nNUM=2\r\n", "0", "num", true, "1"},
        {"first repeated section wins", "[0]\r\nname=a\r\n[0]\r\nname=b\r\n", "0", "name", true, "a"},
        {"later repeated section is not looked at", "[0]\r\nname=a\r\n[0]\r\ndata=x\r\n", "0", "data", false, ""},
        {"inline ; is part of the value", "[0]\r\ndata=01 02 ; x\r\n", "0", "data", true, "01 02 ; x"},
        {"enclosing quotes go", "[0]\r\nname=\" padded \"\r\n", "0", "name", true, " padded "},
        {"single quotes too", "[0]\r\nname='x'\r\n", "0", "name", true, "x"},
        {"unpaired quotes stay", "[0]\r\nname=\"x'\r\n", "0", "name", true, "\"x'"},
        {"empty value", "[0]\r\nname=\r\n", "0", "name", true, ""},
        {"key before any section", "num=1\r\n[0]\r\n", "0", "num", false, ""},
        {"line without =", "[0]\r\nname\r\n", "0", "name", false, ""},
        {"missing section", "[0]\r\nnum=1\r\n", "1", "num", false, ""},
        {"sections 0, 1, ... found by number", "[0]\r\nnum=1\r\n[1]\r\nnum=2\r\n", "1", "num", true, "2"},
        {"... with blanks around it", "[0]\r\nnum=1\r\n[1]\r\nnum=2\r\n", " 1\t", "num", true, "2"},
        {"... but not by another spelling", "[0]\r\nnum=1\r\n[1]\r\nnum=2\r\n", "01", "num", false, ""},
        {"... nor past the last", "[0]\r\nnum=1\r\n[1]\r\nnum=2\r\n", "2", "num", false, ""},
        {"a section the file names 01", "[0]\r\nnum=1\r\n[01]\r\nnum=2\r\n", "01", "num", true, "2"},
        {"code page 936", "[0]\r\nname=" + Gbk("读卡器") + "\r\n", "0", "name", true, "读卡器"},
        {"bad double-byte sequence", "[0]\r\nname=A\x81 B\r\n", "0", "name", true, "A" + kFffd + " B"},
        {"lead byte cut off at the end", "[0]\r\nname=A\x81", "0", "name", true, "A" + kFffd},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[0]\r\nname=读\r\n", "0", "name", true, "读"},
        {"UTF-16 byte-order mark",
         std::string("\xFF\xFE[\0"
                     "0\0]\0\r\0\n\0n\0a\0m\0e\0=\0\xFB\x8B",
                     24),
         "0", "name", true, "读"},
    };
    for (const ReadCase& c : cases) {
        CProfile p;
        p.Parse(c.file);
        std::string value = "untouched";
        EXPECT_EQ(c.found, p.GetString(c.section, c.key, &value)) << c.what;
        // For a miss only the return value is checked, not what is left in the string.
        if (c.found) {
            EXPECT_EQ(c.value, value) << c.what;
        }
    }
}

// Section 2 is first the third section, then the only one, then absent. A position remembered from
// an earlier text would point past the end or at the wrong section.
TEST(Profile, AFileParsedAgainAnswersFromTheNewText)
{
    CProfile p;
    p.Parse("[0]\r\nname=a\r\n[1]\r\nname=b\r\n[2]\r\nname=c\r\n");
    std::string value;
    ASSERT_TRUE(p.GetString("2", "name", &value));
    EXPECT_EQ("c", value);
    // Fewer sections now: the one asked for last is not there any more.
    p.Parse("[2]\r\nname=new\r\n");
    EXPECT_TRUE(p.GetString("2", "name", &value));
    EXPECT_EQ("new", value);
    p.Parse("[0]\r\nname=x\r\n");
    EXPECT_FALSE(p.GetString("2", "name", &value));
}

// The limit is 259 bytes counted in code page 936, not in the UTF-8 that GetString returns. A
// double-byte character that would cross the limit is dropped whole.
TEST(Profile, LongValuesAreCutToTheBufferWithoutSplittingACharacter)
{
    std::string wide;
    // 150 characters take 300 bytes in the code page, well over the limit, and 450 in UTF-8, which
    // is why the expected values are cut in steps of 3.
    for (int i = 0; i < 150; ++i)
        wide += "读";
    struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {std::string(300, 'a'), std::string(259, 'a')},
        {std::string(259, 'a'), std::string(259, 'a')},
        {"a" + wide, "a" + wide.substr(0, 129 * 3)},   // 1 + 129 * 2 = 259 bytes
        {"aa" + wide, "aa" + wide.substr(0, 128 * 3)}, // a 129th would need byte 260
    };
    for (const auto& c : cases) {
        CProfile p;
        p.Parse("[0]\r\nname=" + Gbk(c.value) + "\r\n");
        std::string value;
        ASSERT_TRUE(p.GetString("0", "name", &value));
        EXPECT_EQ(c.expected, value) << c.value.size();
    }
}

// The number wraps at 32 bits: 4294967296 is 2 to the 32nd and gives 0, and one more gives 1.
// Reading stops at the first character that is no digit, so 42A94967297 gives 42 and 0x10 gives 0.
TEST(Profile, IntegersFollowGetPrivateProfileInt)
{
    struct {
        const char* text;
        int value;
    } cases[] = {
        {"1", 1},           {"-1", -1},        {"+1", 1},           {"  7", 7},
        {"4294967296", 0},  {"4294967297", 1}, {"-4294967297", -1}, {"42A94967297", 42},
        {"B4294967297", 0}, {"-", 0},          {"0x10", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, ProfileTextToInt(c.text)) << c.text;

    CProfile p;
    p.Parse("[0]\r\nempty=\r\nword=x\r\nnum=12\r\n");
    // The default is returned for a missing key, a missing section and an empty value. Text that
    // is present but no number gives 0 instead.
    EXPECT_EQ(-1, p.GetInt("0", "missing", -1));
    EXPECT_EQ(-1, p.GetInt("1", "num", -1));
    EXPECT_EQ(-1, p.GetInt("0", "empty", -1));
    EXPECT_EQ(0, p.GetInt("0", "word", -1));
    EXPECT_EQ(12, p.GetInt("0", "num", -1));
}

// Keys follow the last Section call in the order they were added, with CR LF line ends and no
// blank line between sections. Text goes in as UTF-8 and comes out as code page 936.
TEST(Profile, WriterGivesTheLayoutOfAFreshlyWrittenFile)
{
    CProfileWriter w;
    w.Section("0");
    w.Key("num", "1");
    w.Key("name", "读卡器");
    w.Section("1");
    w.Key("num", "2");
    EXPECT_EQ("[0]\r\nnum=1\r\nname=" + Gbk("读卡器") + "\r\n[1]\r\nnum=2\r\n", w.Bytes());
}

TEST(Profile, ValuesTheReaderWouldChangeSurviveTheTrip)
{
    // The reader drops outer blanks and one pair of enclosing quotes, so these values would come
    // back changed if they were written bare. The last ones check that a lone quote, an inner = or
    // ; and an empty value also survive.
    const char* values[] = {" lead", "trail ", "\t", "\"q\"", "'q'", "a\"b", "\"", "'", "x = y ; z", ""};
    for (const char* v : values) {
        CProfileWriter w;
        w.Section("0");
        w.Key("name", v);
        CProfile p;
        p.Parse(w.Bytes());
        std::string back;
        ASSERT_TRUE(p.GetString("0", "name", &back)) << v;
        EXPECT_EQ(v, back);
    }
}

// Comparing bytes after the round trip also shows that no two pairs decode to the same text, since
// one of them would then come back as the other.
TEST(Encoding, EveryCharacterOfTheCodePageComesBackAsTheSameBytes)
{
    int characters = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // 7F is never a trail byte, though it lies inside the range.
            if (trail == 0x7F)
                continue;
            std::string bytes{(char)lead, (char)trail};
            std::string text = Cp936ToUtf8(bytes);
            // Pairs without a character have nothing to convert back. Skipping them is why the
            // count at the end is needed: a decoder that failed on everything would otherwise
            // pass.
            if (text.find(kFffd) != std::string::npos)
                continue;
            ++characters;
            std::string back;
            ASSERT_TRUE(Utf8ToCp936(text, &back)) << std::hex << lead << " " << trail;
            ASSERT_EQ(bytes, back) << std::hex << lead << " " << trail;
        }
    }
    // GBK holds some 21,000 double-byte characters.
    EXPECT_GT(characters, 21000);
}

// 80 and FF are characters of one byte, and the user-defined areas map to the private use range
// from U+E000. The exact direction, the check FitsCp936 and the decoder must agree on each case.
TEST(Encoding, ConvertsAsWindowsDoesUserDefinedAreasIncluded)
{
    // Both ways, as MultiByteToWideChar and WideCharToMultiByte (no best fit) do with code
    // page 936; tests/win32 compares every byte pair with Windows itself.
    struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"\x80", "\xE2\x82\xAC"},     // U+20AC, the euro sign
        {"\xFF", "\xEF\xA3\xB5"},     // U+F8F5
        {"\xAA\xA1", "\xEE\x80\x80"}, // U+E000: the first user-defined character
        {"\xFE\xFE", "\xEE\x93\x85"}, // U+E4C5: the last of the area F8A1..FEFE
        {"\xA1\x40", "\xEE\x93\x86"}, // U+E4C6: the area A140..A7A0
        {"\xA2\xAB", "\xEE\x9D\xA6"}, // U+E766: a gap of GB 2312
        {"\xA6\xD9", "\xEE\x9E\x8D"}, // U+E78D, where GB 18030 put a vertical form
        {"\xFE\x50", "\xEE\xA0\x95"}, // U+E815, where GB 18030 put a radical
        {"\xB6\xC1", "读"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, Cp936ToUtf8(c.bytes)) << c.text;
        std::string back;
        EXPECT_TRUE(Utf8ToCp936(c.text, &back)) << c.text;
        EXPECT_EQ(c.bytes, back) << c.text;
        EXPECT_TRUE(FitsCp936(c.text)) << c.text;
    }
    // Windows maps every pair of a lead byte 81..FE and a trail byte 40..FE but 7F.
    int pairs = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F && Cp936ToUtf8(std::string{(char)lead, (char)trail}).find(kFffd) == std::string::npos)
                ++pairs;
    // 81 to FE makes 126 lead bytes; 40 to FE makes 191 trail bytes, or 190 without 7F. That is
    // 23,940 pairs, none of which may decode to the replacement character.
    EXPECT_EQ(126 * 190, pairs);
}

// The lossy conversion writes one question mark for each character it cannot convert, not one for
// each byte: the four-byte emoji and the two bytes of a cut-off character both give a single one.
// Some literals are split before b because it is a hex digit and would extend the escape.
TEST(Encoding, TellsWhatTheCodePageCanHold)
{
    struct {
        const char* text;
        bool fits;
        const char* lossy;
    } cases[] = {
        {"abc 01", true, "abc 01"},
        {"读卡器", true, nullptr},
        {"\xE2\x82\xAC", true, "\x80"}, // the euro sign is byte 0x80
        {"a\xF0\x9F\x98\x80"
         "b",
         false, "a?b"}, // no emoji in GBK
        {"a\xC3"
         "b",
         false, "a?b"},             // not UTF-8
        {"a\xE8\xAF", false, "a?"}, // UTF-8 cut off
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fits, FitsCp936(c.text)) << c.text;
        // A null here means that only the fit is checked.
        if (c.lossy) {
            EXPECT_EQ(c.lossy, Utf8ToCp936Lossy(c.text)) << c.text;
        }
    }
}

// The second byte of a pair can look like plain ASCII, so the text has to be walked from the
// front, pair by pair. In 81 40 81 40 each 40 belongs to the 81 before it.
TEST(Encoding, RunsOfChineseAmongAsciiComeBackInTheirPlaces)
{
    // 丂 is 81 40: its second byte is an ASCII '@'.
    struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xB6\xC1"
         "a"
         "\x81\x40"
         "b"
         "\xBF\xA8",
         "读a丂b卡"},
        {"\x81\x40\x81\x40", "丂丂"},
        {"[0]\r\nname=\xB6\xC1\r\n", "[0]\r\nname=读\r\n"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, Cp936ToUtf8(c.bytes)) << c.text;
        EXPECT_EQ(c.bytes, Utf8ToCp936Lossy(c.text)) << c.text;
    }
    // A long file keeps every run in order.
    std::string bytes, text;
    // Each round adds two separate runs between ASCII text, 600 in all, and the number in each
    // line would show up a run put back in the wrong place.
    for (int i = 0; i < 300; ++i) {
        bytes += "[" + std::to_string(i) + "]\r\nname=\xB6\xC1" + std::to_string(i) + "\x81\x40\r\n";
        text += "[" + std::to_string(i) + "]\r\nname=读" + std::to_string(i) + "丂\r\n";
    }
    EXPECT_EQ(text, Cp936ToUtf8(bytes));
    EXPECT_EQ(bytes, Utf8ToCp936Lossy(text));
    // One damaged run among good ones damages only itself.
    EXPECT_EQ("读 " + kFffd + " z卡", Cp936ToUtf8("\xB6\xC1 \x81 z\xBF\xA8"));
    EXPECT_EQ("\xB6\xC1 ? x\xBF\xA8", Utf8ToCp936Lossy("读 \xC3 x卡"));
}

TEST(ProfileFile, ReplacesTheFileWholeAndLeavesNothingBehind)
{
    CTempDir dir;
    dir.Write("data.ini", "[0]\r\nold=1\r\n[1]\r\nold=2\r\n");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.Path("data.ini"), "[0]\r\nnew=1\r\n", &error)) << error;
    EXPECT_EQ("[0]\r\nnew=1\r\n", dir.Read("data.ini"));
    // Only the target is listed, so whatever the save used on the way is gone.
    EXPECT_EQ(std::vector<std::string>{"data.ini"}, dir.Names());

    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(dir.Path("data.ini"), &bytes));
    EXPECT_EQ("[0]\r\nnew=1\r\n", bytes);
    EXPECT_FALSE(ReadWholeFile(dir.Path("absent.ini"), &bytes));
    EXPECT_FALSE(FileExists(dir.Path("absent.ini")));

    // The folder does not exist, so the save must return false, give a reason and create nothing.
    // The listing after it confirms that.
    EXPECT_FALSE(WriteFileAtomically(dir.Path("no-such-folder/data.ini"), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::vector<std::string>{"data.ini"}, dir.Names());
}

// Two lock objects in one process exclude each other just as two programs would. The second gives
// up after its wait and does not count as held.
TEST(ProfileFile, TheLockIsHeldByOneAtATimeAndGoesWithItsHolder)
{
    CTempDir dir;
    dir.Write("data.ini", "");
    std::string path = dir.Path("data.ini");
    CFileLock first, second;
    std::string error;
    ASSERT_TRUE(first.Acquire(path, 1000, &error)) << error;
    EXPECT_TRUE(first.Covers(path));
    EXPECT_FALSE(second.Acquire(path, 100, &error));
    EXPECT_FALSE(second.Held());
    // The holder's own save goes through.
    EXPECT_TRUE(WriteFileAtomically(path, "x", &error, &first)) << error;
    first.Release();
    // The same object that failed before can be used again once the holder has released the lock.
    EXPECT_TRUE(second.Acquire(path, 1000, &error)) << error;
    second.Release();
    EXPECT_EQ(std::vector<std::string>{"data.ini"}, dir.Names()) << "the lock file goes with the lock";
}

#ifdef _WIN32
TEST(ProfileFile, LeftoversOfAKilledSaveGoWithTheNextSaveAndNothingElse)
{
    // Linux: tests/test_store_faults.cpp kills a save in its write.
    CTempDir dir;
    dir.Write("data.ini", "[0]\r\nnum=1\r\n");
    // What a killed save leaves: the target's name, the save marker and six characters, with the
    // text cut off in the middle.
    dir.Write("data.ini.hidbench-save-AbC123", "[0]\r\nnu");
    // Near misses that must all survive: another suffix, four or seven characters in place of six,
    // a leftover of a different target, and an unrelated file.
    std::vector<std::string> others = {"data.ini.bak", "data.ini.hidbench-save-keep", "list.ini.hidbench-save-AbC123",
                                       "data.ini.hidbench-save-AbC1234", "notes.txt"};
    for (const std::string& f : others)
        dir.Write(f, "");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.Path("data.ini"), "x", &error)) << error;
    // The target itself survives as well, with the new content. The leftover is the one name
    // missing from the expected list.
    others.push_back("data.ini");
    std::vector<std::string> names = dir.Names();
    // Both lists are sorted because the order in which a folder lists its files is not fixed.
    std::sort(names.begin(), names.end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, names);
    EXPECT_EQ("x", dir.Read("data.ini"));
}
#endif

} // namespace
