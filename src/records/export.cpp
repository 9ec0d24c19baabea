/*
 * Turns records and tallies into CSV, JSON and aligned text. Fields renders a record as strings in
 * the order of kRecordColumns, and the CSV row and the JSON line are both built from that vector.
 * The Append functions add to the caller's string without clearing it, which lets ExportCsvFile
 * gather rows in one buffer and write them out in blocks. The table for people takes its own path:
 * CTableWriter holds its rows until Write, because column widths are known only once the last row
 * is in.
 */
#include "records/export.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

// Paired by index with the values of Fields: a column added, dropped or moved here needs the same
// change there. AppendJsonLine also picks the unquoted JSON types by these names, so a renamed
// "readers" would turn into a quoted string.
const char* const kRecordColumns[] = {
    "uuid",     "time",   "last_time",   "repeats",   "bench",   "station",    "lot",
    "tool",     "device", "outcome",     "text",      "uid",     "readers",    "gid_written",
    "gid_read", "preset", "duration_ms", "simulated", "version", "attachment",
};
const size_t kRecordColumnCount = sizeof kRecordColumns / sizeof kRecordColumns[0];

namespace {

// Must return exactly kRecordColumnCount values, since AppendJsonLine indexes the result up to
// that count.
std::vector<std::string> Fields(const CRecord& r)
{
    // Both times are shown with the one offset stored in the record. A negative duration means
    // none was measured: it becomes an empty CSV field and, through that empty string, null in
    // JSON.
    return {r.uuid,
            FormatRecordTime(r.utc, r.offset),
            FormatRecordTime(r.lastUtc, r.offset),
            std::to_string(r.repeats),
            r.bench,
            r.station,
            r.lot,
            r.tool,
            r.device,
            r.outcome,
            r.text,
            r.uid,
            std::to_string(r.readers),
            r.gidWritten,
            r.gidRead,
            r.preset,
            r.durationMs >= 0 ? std::to_string(r.durationMs) : std::string(),
            r.simulated ? "1" : "0",
            r.version,
            r.attachment};
}

// Quotes a field only where needed and doubles the quotes inside it: 5" becomes "5""". An empty
// field adds nothing between its commas.
void AppendCsvField(std::string& out, const std::string& field)
{
    // Outer spaces are quoted too, since some CSV readers trim them. The empty test must come
    // first: front() and back() are undefined on an empty string.
    bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                 (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!quote) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendCsvLine(std::string& out, const std::vector<std::string>& fields)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        AppendCsvField(out, fields[i]);
    }
    // RFC 4180 ends records with CRLF, as Excel writes them.
    out += "\r\n";
}

// Makes the text fit one table row. "OK\r\nnext\r\n" loses its final line end and becomes "OK",
// two spaces, "next": each inner control character is replaced by one space.
std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Whatever line ends are left inside would break the row.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    return text;
}

} // namespace

void AppendCsvHeader(std::string& out)
{
    // The UTF-8 byte-order mark, by which Excel recognises the encoding. It counts only as the
    // first bytes of a file, so the header goes into an empty string, once.
    out += "\xEF\xBB\xBF";
    AppendCsvLine(out, std::vector<std::string>(kRecordColumns, kRecordColumns + kRecordColumnCount));
}

void AppendCsvRow(std::string& out, const CRecord& r)
{
    AppendCsvLine(out, Fields(r));
}

// Returns the text with its surrounding quotes. Bytes from 0x80 up pass through unchanged, so
// UTF-8 input stays UTF-8.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    // Unsigned on purpose: as a signed char, a UTF-8 byte would be negative and fall into the c <
    // 0x20 branch.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += (char)c;
            }
        }
    }
    return out + "\"";
}

void AppendJsonLine(std::string& out, const CRecord& r)
{
    std::vector<std::string> f = Fields(r);
    out += '{';
    for (size_t i = 0; i < kRecordColumnCount; ++i) {
        if (i)
            out += ',';
        out += JsonString(kRecordColumns[i]);
        out += ':';
        const std::string name = kRecordColumns[i];
        // Counts and the duration go out as bare numbers. The simulated flag is taken from the
        // record, because its field text is "1" or "0" where JSON wants true or false.
        if (name == "repeats" || name == "readers")
            out += f[i];
        else if (name == "duration_ms")
            out += f[i].empty() ? "null" : f[i];
        else if (name == "simulated")
            out += r.simulated ? "true" : "false";
        else
            out += JsonString(f[i]);
    }
    // The only raw line feed of the line: JsonString escapes those inside values, so one line is
    // one record.
    out += "}\n";
}

// Decodes each character to its code point and adds one or two columns. The bytes E9 80 9A give
// U+901A, which lies between 0x2E80 and 0xA4CF and counts two.
size_t DisplayWidth(const std::string& s)
{
    size_t width = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        unsigned cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        // Stops at the end of the string, so a character cut short there is not read past it.
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
        i += n;
        // CJK, Hangul, full-width forms: two columns.
        bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

void CTableWriter::Add(const CRecord& r)
{
    // Same order and number of cells as the head in Write, which sizes its widths by that head.
    m_rows.push_back({FormatLocalClock(r.utc, r.offset), r.station, r.lot, r.tool, r.outcome, std::to_string(r.repeats),
                      WithoutLineEnd(r.text)});
}

void CTableWriter::Write(FILE* out) const
{
    const std::vector<std::string> head = {"time", "station", "lot", "tool", "outcome", "repeats", "text"};
    std::vector<size_t> widths(head.size());
    for (size_t i = 0; i < head.size(); ++i)
        widths[i] = DisplayWidth(head[i]);
    for (const auto& row : m_rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    // Pads by hand because printf widths count bytes, not terminal columns. A cell of 4 columns in
    // a column 7 wide gets 7 - 4 + 2 = 5 spaces. The widths are maxima over all rows, so the
    // subtraction cannot go below zero.
    auto line = [&](const std::vector<std::string>& row) {
        std::string text;
        for (size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            // The last column is not padded.
            if (i + 1 < row.size())
                text += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        fprintf(out, "%s\n", text.c_str());
    };
    line(head);
    for (const auto& row : m_rows)
        line(row);
}

void WriteTallyTable(FILE* out, const CTally& t)
{
    fprintf(out, "readers  %ld\n", t.Readers());
    fprintf(out, "passed   %ld\n", t.Passed());
    fprintf(out, "failed   %ld\n", t.Failed());
    for (const auto& k : t.FailedByKind())
        fprintf(out, "  %-16s %ld\n", k.first.c_str(), k.second);
    // Without readers there is no yield to speak of: a dash here, null in TallyJson.
    if (t.Readers())
        fprintf(out, "yield    %.1f %%\n", 100.0 * t.YieldFraction());
    else
        fprintf(out, "yield    -\n");
    fprintf(out, "gid_passed  %ld\n", t.GidPassed());
    fprintf(out, "gid_failed  %ld\n", t.GidFailed());
}

std::string TallyJson(const CTally& t)
{
    std::string out = "{\"readers\":" + std::to_string(t.Readers()) + ",\"passed\":" + std::to_string(t.Passed()) +
                      ",\"failed\":" + std::to_string(t.Failed()) + ",\"failed_by_kind\":{";
    bool first = true;
    for (const auto& k : t.FailedByKind()) {
        if (!first)
            out += ',';
        first = false;
        out += JsonString(k.first) + ":" + std::to_string(k.second);
    }
    // A fraction, not the percentage of the table: 0.985 is written as 0.9850 here and as 98.5 %
    // there.
    char yield[32];
    snprintf(yield, sizeof yield, "%.4f", t.YieldFraction());
    // The std::string around the first literal is needed: two plain char pointers cannot be added.
    out += std::string("},\"yield\":") + (t.Readers() ? yield : "null") +
           ",\"gid_passed\":" + std::to_string(t.GidPassed()) + ",\"gid_failed\":" + std::to_string(t.GidFailed()) +
           "}";
    return out;
}

// On Windows fopen takes the name in the ANSI code page, so path and mode are widened for _wfopen.
// Returns null on failure, and the caller closes the file.
FILE* OpenFileUtf8(const std::string& path, const char* mode)
{
#ifdef _WIN32
    auto widen = [](const std::string& s) {
        // Length -1 includes the terminator in n. A failed conversion gives an empty name, which
        // does not open.
        int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
        std::wstring w(n > 0 ? (size_t)n : 1, L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
        return w;
    };
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
#else
    return fopen(path.c_str(), mode);
#endif
}

// Sets count only on success and error only on failure.
bool ExportCsvFile(CSqliteDb& db, const CRecordFilter& filter, const std::string& path, long* count, std::string* error)
{
    // Binary mode, as text mode on Windows would turn each CRLF into CR CR LF.
    FILE* f = OpenFileUtf8(path, "wb");
    if (!f) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    std::string buffer;
    AppendCsvHeader(buffer);
    long n = 0;
    bool written = true;
    int rc = QueryRecords(db, filter, [&](const CRecord& r) {
        AppendCsvRow(buffer, r);
        ++n;
        // Writes out above 65536 bytes, so memory does not grow with the number of records.
        if (buffer.size() > (1 << 16)) {
            written = fwrite(buffer.data(), 1, buffer.size(), f) == buffer.size();
            buffer.clear();
        }
        return written;
    });
    // Writes the remainder. When no record matches, this is the header alone, and count is 0.
    if (written && !buffer.empty())
        written = fwrite(buffer.data(), 1, buffer.size(), f) == buffer.size();
    // A full disk may show only at the close.
    if (fclose(f) != 0)
        written = false;
    // A query error is reported ahead of a write error.
    if (rc != 0) {
        *error = path + ": " + db.Error();
        return false;
    }
    // A short write need not set errno; EIO then stands in for the reason.
    if (!written) {
        *error = path + ": " + strerror(errno ? errno : EIO);
        return false;
    }
    *count = n;
    return true;
}

// An unknown code is returned as it is, as a pointer into the argument: the caller's string must
// outlive its use. ToolLabel does the same.
const char* OutcomeLabel(const std::string& o)
{
    static const struct {
        const char* code;
        const char* label;
    } labels[] = {
        {OUTCOME_PASS, "通过"},
        {OUTCOME_AUTH_FAILED, "校验密码失败"},
        {OUTCOME_WRITE_FAILED, "写数据失败"},
        {OUTCOME_READ_FAILED, "读数据失败"},
        {OUTCOME_COMPARE_FAILED, "比较数据失败"},
        {OUTCOME_GID_SET_FAILED, "设置GID失败"},
        {OUTCOME_GID_READ_FAILED, "读取GID失败"},
        {OUTCOME_PRESET_FAILED, "设置失败"},
        {OUTCOME_REPLY, "收到回复"},
        {OUTCOME_DEVICE_NOT_FOUND, "未找到设备"},
    };
    for (const auto& l : labels)
        if (o == l.code)
            return l.label;
    return o.c_str();
}

const char* ToolLabel(const std::string& t)
{
    if (t == "monitor")
        return "读卡器测试";
    if (t == "reader_gid")
        return "读卡器GID";
    if (t == "converter_gid")
        return "转换器GID";
    if (t == "preset")
        return "参数设置";
    if (t == "console")
        return "收发数据";
    return t.c_str();
}
