#include "app/encoding.h"

#include <vector>

namespace {

#include "app/cp936_table.inc"

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
const uint32_t kReplacementChar = 0xFFFD;

// Index of a pair in kCp936Pairs, or -1 when the trail byte cannot follow a lead byte.
int PairIndex(unsigned char lead, unsigned char trail)
{
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail > 0xFE)
        return -1;
    return (lead - 0x81) * 190 + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

// Code point to bytes (lead << 8 | trail, or the single byte), 0 where there are none;
// ASCII is not in it. Built once from the decoding table, which maps no two sequences
// to one character.
const std::vector<uint16_t>& EncodingTable()
{
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(0x10000, 0);
        for (int b = 0; b < 128; ++b)
            if (kCp936High[b])
                t[kCp936High[b]] = (uint16_t)(0x80 + b);
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                int i = PairIndex((unsigned char)lead, (unsigned char)trail);
                if (i >= 0 && kCp936Pairs[i])
                    t[kCp936Pairs[i]] = (uint16_t)(lead << 8 | trail);
            }
        return t;
    }();
    return table;
}

// Bytes of the UTF-8 sequence at `at`: a whole character, or else the longest start of
// one (at least one byte). *valid tells which.
size_t Utf8SequenceLength(const std::string& text, size_t at, bool* valid)
{
    unsigned char lead = (unsigned char)text[at];
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (lead < 0x80)
        len = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
        len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0)
            lo = 0xA0; // overlong
        if (lead == 0xED)
            hi = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F; // past U+10FFFF
    }
    size_t matched = 1;
    while (matched < len && at + matched < text.size()) {
        unsigned char c = (unsigned char)text[at + matched];
        bool fits = matched == 1 ? (c >= lo && c <= hi) : ((c & 0xC0) == 0x80);
        if (!fits)
            break;
        ++matched;
    }
    *valid = len != 0 && matched == len;
    return matched;
}

} // namespace

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

uint32_t Cp936CharAt(const std::string& bytes, size_t at, size_t* length)
{
    unsigned char c = (unsigned char)bytes[at];
    *length = 1;
    if (c < 0x80)
        return c;
    if (kCp936High[c - 0x80])
        return kCp936High[c - 0x80];
    // A lead byte: with a trail byte it is a character; a lead byte alone (cut off, or
    // followed by a byte that cannot trail) is one damaged byte, and what follows it is
    // read on its own.
    if (at + 1 < bytes.size()) {
        int i = PairIndex(c, (unsigned char)bytes[at + 1]);
        if (i >= 0 && kCp936Pairs[i]) {
            *length = 2;
            return kCp936Pairs[i];
        }
    }
    return kReplacementChar;
}

uint32_t Utf8CharAt(const std::string& text, size_t at, size_t* length)
{
    bool valid = false;
    size_t len = Utf8SequenceLength(text, at, &valid);
    *length = len;
    if (!valid)
        return kReplacementChar;
    unsigned char c = (unsigned char)text[at];
    if (len == 1)
        return c;
    uint32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k)
        cp = (cp << 6) | ((unsigned char)text[at + k] & 0x3F);
    return cp;
}

size_t Cp936Encode(uint32_t cp, char out[2])
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp > 0xFFFF)
        return 0;
    uint16_t code = EncodingTable()[cp];
    if (!code)
        return 0;
    if (code < 0x100) {
        out[0] = (char)code;
        return 1;
    }
    out[0] = (char)(code >> 8);
    out[1] = (char)(code & 0xFF);
    return 2;
}

std::string Cp936ToUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    size_t i = 0;
    while (i < bytes.size()) {
        size_t len;
        AppendUtf8(out, Cp936CharAt(bytes, i, &len));
        i += len;
    }
    return out;
}

bool Utf8ToCp936(const std::string& text, std::string* out)
{
    out->clear();
    out->reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool valid = false;
        size_t len = Utf8SequenceLength(text, i, &valid);
        if (!valid)
            return false;
        char b[2];
        size_t n = Cp936Encode(Utf8CharAt(text, i, &len), b);
        if (!n)
            return false;
        out->append(b, n);
        i += len;
    }
    return true;
}

std::string Utf8ToCp936Lossy(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Keys, numbers and most data are ASCII: a save of a long list is mostly these.
        if ((unsigned char)text[i] < 0x80) {
            out += text[i++];
            continue;
        }
        bool valid = false;
        size_t len = Utf8SequenceLength(text, i, &valid);
        char b[2];
        size_t n = valid ? Cp936Encode(Utf8CharAt(text, i, &len), b) : 0;
        if (n)
            out.append(b, n);
        else
            out += '?';
        i += len;
    }
    return out;
}

bool FitsCp936(const std::string& text)
{
    std::string bytes;
    if (!Utf8ToCp936(text, &bytes))
        return false;
    return Cp936ToUtf8(bytes) == text;
}

std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool valid = false;
        size_t len = Utf8SequenceLength(text, i, &valid);
        if (valid)
            out.append(text, i, len);
        else
            out += kReplacement;
        i += len;
    }
    return out;
}
