#include "records/tally.h"

#include <cstring>

#include "records/record.h"

namespace {

// The value of each byte as a hex digit; -1 for any other.
struct CHexDigits {
    signed char value[256];
    CHexDigits()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? (signed char)(c - '0')
                       : c >= 'a' && c <= 'f' ? (signed char)(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? (signed char)(c - 'A' + 10)
                                              : (signed char)-1;
    }
};
const CHexDigits kHex;

// Sixteen hex digits at these places of `text`; `bad` goes negative on any other byte.
uint64_t Hex64(const char* text, const int (&at)[16], int* bad)
{
    uint64_t v = 0;
    for (int i = 0; i < 16; ++i) {
        // -1 must stay -1 in the int: it is what marks a byte that is no digit.
        const int d = kHex.value[(unsigned char)text[at[i]]]; // NOLINT(bugprone-signed-char-misuse)
        *bad |= d;
        v = v << 4 | (uint64_t)(d & 15);
    }
    return v;
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" as 128 bits; false for any other text. Read
// once for every record a tally takes, so without a branch a digit.
bool ParseUuid(const char* text, size_t length, uint64_t* hi, uint64_t* lo)
{
    static const int kHi[16] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17};
    static const int kLo[16] = {19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    if (length != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    int bad = 0;
    *hi = Hex64(text, kHi, &bad);
    *lo = Hex64(text, kLo, &bad);
    return bad >= 0;
}

} // namespace

CTally::Attachment& CTally::Attachments::Find(const char* id, size_t length, bool* isNew)
{
    uint64_t hi, lo;
    if (!ParseUuid(id, length, &hi, &lo)) {
        auto r = other.emplace(std::string(id, length), (uint32_t)items.size());
        *isNew = r.second;
        if (r.second)
            items.emplace_back();
        return items[r.first->second];
    }
    // Kept at most half full.
    if ((items.size() + 1) * 2 > table.size()) {
        std::vector<Slot> old;
        old.swap(table);
        table.resize(old.empty() ? 1024 : old.size() * 2);
        for (const Slot& s : old) {
            if (!s.item)
                continue;
            size_t i = (size_t)(((s.hi ^ s.lo) * 0x9E3779B97F4A7C15ull) >> 7) & (table.size() - 1);
            while (table[i].item)
                i = (i + 1) & (table.size() - 1);
            table[i] = s;
        }
    }
    size_t i = (size_t)(((hi ^ lo) * 0x9E3779B97F4A7C15ull) >> 7) & (table.size() - 1);
    while (table[i].item) {
        if (table[i].hi == hi && table[i].lo == lo) {
            *isNew = false;
            return items[table[i].item - 1];
        }
        i = (i + 1) & (table.size() - 1);
    }
    items.emplace_back();
    table[i].hi = hi;
    table[i].lo = lo;
    table[i].item = (uint32_t)items.size();
    *isNew = true;
    return items.back();
}

void CTally::Clear()
{
    *this = CTally();
}

int CTally::KindOf(const char* outcome)
{
    for (size_t i = 0; i < m_kinds.size(); ++i)
        if (m_kinds[i] == outcome)
            return (int)i;
    m_kinds.push_back(outcome);
    return (int)m_kinds.size() - 1;
}

void CTally::Step(Attachments& attachments, const char* attachment, size_t length, const char* outcome, int64_t mark,
                  long& passed, long& failed, std::map<std::string, long>* byKind)
{
    bool isNew;
    Attachment& a = attachments.Find(attachment, length, &isNew);
    if (isNew)
        a.mark = mark;
    // A failure after a pass leaves the reader passed; a pass after failures takes the
    // reader out of the failures.
    if (a.passed)
        return;
    const bool pass = strcmp(outcome, OUTCOME_PASS) == 0;
    const int kind = pass ? -1 : KindOf(outcome);
    if (!isNew) {
        if (kind == a.lastFailure)
            return; // the same failure again
        if (byKind) {
            auto it = byKind->find(m_kinds[(size_t)a.lastFailure]);
            if (it != byKind->end() && --it->second == 0)
                byKind->erase(it);
        }
        --failed;
    }
    if (pass) {
        a.passed = true;
        a.lastFailure = -1;
        ++passed;
        return;
    }
    a.lastFailure = kind;
    ++failed;
    if (byKind)
        ++(*byKind)[m_kinds[(size_t)kind]];
}

void CTally::Add(const char* tool, const char* attachment, size_t attachmentLength, const char* outcome, int64_t mark)
{
    if (strcmp(tool, "monitor") == 0)
        Step(m_readers, attachment, attachmentLength, outcome, mark, m_passed, m_failed, &m_failedByKind);
    else if (strcmp(tool, "reader_gid") == 0 || strcmp(tool, "converter_gid") == 0)
        Step(m_stamps, attachment, attachmentLength, outcome, mark, m_gidPassed, m_gidFailed, nullptr);
}

void CTally::Add(const std::string& tool, const std::string& attachment, const std::string& outcome)
{
    Add(tool.c_str(), attachment.data(), attachment.size(), outcome.c_str());
}

bool CTally::operator==(const CTally& o) const
{
    return m_passed == o.m_passed && m_failed == o.m_failed && m_failedByKind == o.m_failedByKind &&
           m_gidPassed == o.m_gidPassed && m_gidFailed == o.m_gidFailed;
}
