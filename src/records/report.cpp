/*
 * Renders the records chosen by a filter as one HTML page with its style and SVG chart inline.
 * BuildHtmlReport runs a pass over brief records to fill the tally, the totals and the time span,
 * then fetches the newest full records for the tables. The tally's readers are sorted into hourly
 * bins, which Chart draws as stacked bars. Text from the records goes through Html before it
 * reaches the page. WriteHtmlReport builds the whole page in memory and only then opens the output
 * file.
 */
#include "records/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include "records/export.h"
#include "records/records_texts.h"
#include "records/tally.h"

namespace {

const char kPassColour[] = "#2e9d4f";
const char kFailColour[] = "#d9453b";
// Hours the chart can show as bars of at least a pixel; older hours of a longer range
// are left out of the chart (not out of the tally).
const size_t kMaxChartHours = 960;

// Covers both quote characters too, so the result fits in element text and in quoted attributes.
// Other bytes pass unchanged, which keeps UTF-8 sequences whole.
std::string Html(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string Num(long long v)
{
    // Thousands apart, as people read counts.
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    // A comma goes before a digit when the digits left, itself included, are a multiple of three.
    // For 1234567 that happens at index 1 (six left) and index 4 (three left), giving 1,234,567;
    // the test on i prevents a leading comma.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return (v < 0 ? "-" : "") + out;
}

std::string Percent(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f %%", 100.0 * v);
    return text;
}

// C++ division rounds toward zero, which would put hours before 1970 in the wrong day. Here -1 by
// 24 gives 0 - 1 = -1, while the exact -24 by 24 stays -1.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

struct Bin {
    long passed = 0;
    long failed = 0;
};

// The keys of `bins` are local hours counted from 1970. Hours without a reader have no bin and
// show as gaps, because bars are placed by hour number and not by their position in the map.
void Chart(std::string& out, const std::map<int64_t, Bin>& bins)
{
    const int width = 960, height = 260, left = 48, right = 12, top = 16, bottom = 44;
    // The plot area comes to 900 by 200 pixels; the margins hold the scale figures on the left and
    // the hour labels and legend below.
    const int plotW = width - left - right, plotH = height - top - bottom;
    out += "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" role=\"img\" aria-label=\"每小时合格与不合格的读卡器\">\n";
    out += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" fill=\"#ffffff\"/>\n";
    if (bins.empty()) {
        out += "<text x=\"" + std::to_string(width / 2) + "\" y=\"" + std::to_string(height / 2) +
               "\" text-anchor=\"middle\" fill=\"#888\">无读卡器记录</text>\n</svg>\n";
        return;
    }
    int64_t first = bins.begin()->first, last = bins.rbegin()->first;
    // Keeps the newest hours: with 960 as the limit, first becomes last - 959. Earlier bins stay
    // in the map, so the loops below must skip them.
    if ((size_t)(last - first + 1) > kMaxChartHours)
        first = last - (int64_t)kMaxChartHours + 1;
    const int64_t hours = last - first + 1;
    // Starting at 1 keeps the scale, and the divisions by it, away from zero.
    long peak = 1;
    for (const auto& b : bins)
        if (b.first >= first)
            peak = std::max(peak, b.second.passed + b.second.failed);
    // A round top for the scale: 1, 2 or 5 times a power of ten.
    long scale = 1;
    for (long p = 1;; p *= 10) {
        // For a peak of 37, p = 1 reaches only 5, then p = 10 fails with 10 and 20 and succeeds
        // with 50, so the scale is 50. The smallest fitting step wins because the choice below
        // tests them in rising order.
        if (p >= peak || 2 * p >= peak || 5 * p >= peak) {
            scale = p >= peak ? p : 2 * p >= peak ? 2 * p : 5 * p;
            break;
        }
    }
    const double barW = (double)plotW / (double)hours;
    char buf[256];
    // Grid and scale in whole readers: up to 5 one apart, then fifths of 1 and 5 times a
    // power of ten and quarters of 2 times one.
    long lines = scale <= 5 ? scale : 5;
    // A scale of 20 matches p = 10 and gets 4 lines, 5 apart; 50 keeps 5 lines, 10 apart. Fifths
    // of 20 would be whole as well, but quarters give rounder figures. The search starts at 10 so
    // that a scale of 2 keeps its two lines.
    for (long p = 10; p <= scale; p *= 10)
        if (scale == 2 * p)
            lines = 4;
    for (long i = 0; i <= lines; ++i) {
        double y = top + plotH - plotH * (double)i / (double)lines;
        snprintf(
            buf, sizeof buf,
            "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#e3e3e3\"/>"
            "<text class=\"scale\" x=\"%d\" y=\"%.1f\" text-anchor=\"end\" font-size=\"11\" fill=\"#555\">%ld</text>\n",
            left, y, left + plotW, y, left - 6, y + 4, scale / lines * i);
        out += buf;
    }
    for (const auto& b : bins) {
        if (b.first < first)
            continue;
        const double x = left + barW * (double)(b.first - first);
        // At 960 hours a slot is 0.94 pixels and four fifths of it 0.75, so the width is raised to
        // 1 to keep the bar visible.
        const double w = std::max(1.0, barW * 0.8);
        const double hp = plotH * (double)b.second.passed / (double)scale;
        // On a scale of 50, 30 passed and 7 failed make 120 and 28 pixels. The failed bar is
        // stacked on the passed one, so its top is at 216 - 148 = 68; this is why the peak is
        // taken from the sum of both.
        const double hf = plotH * (double)b.second.failed / (double)scale;
        const double base = top + plotH;
        if (b.second.passed) {
            snprintf(buf, sizeof buf,
                     "<rect class=\"pass\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>\n", x,
                     base - hp, w, hp, kPassColour);
            out += buf;
        }
        if (b.second.failed) {
            snprintf(buf, sizeof buf,
                     "<rect class=\"fail\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>\n", x,
                     base - hp - hf, w, hf, kFailColour);
            out += buf;
        }
    }
    // Hour labels, as many as fit.
    const int64_t every = std::max<int64_t>(1, (hours * 70 + plotW - 1) / plotW);
    // The step allows about 70 pixels for each label, rounded up: 24 hours give (1680 + 899) / 900
    // = 2, so every second hour is labelled, 75 pixels apart.
    for (int64_t h = first; h <= last; h += every) {
        // Rounding down keeps the hour of the day, h - days * 24, between 0 and 23 for negative
        // hours too.
        int64_t days = FloorDiv(h, 24);
        int64_t y;
        unsigned mo, d;
        CivilFromDays(days, &y, &mo, &d);
        // The 0.4 centres the label under a bar that fills 0.8 of its slot.
        snprintf(
            buf, sizeof buf,
            "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" font-size=\"11\" fill=\"#555\">%02u-%02u %02d时</text>\n",
            left + barW * ((double)(h - first) + 0.4), top + plotH + 16, mo, d, (int)(h - days * 24));
        out += buf;
    }
    snprintf(
        buf, sizeof buf,
        "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\" font-size=\"12\">%s</text>"
        "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\" font-size=\"12\">%s</text>\n",
        left, height - 16, kPassColour, left + 14, height - 7, TXT_REC_PASSED, left + 70, height - 16, kFailColour,
        left + 84, height - 7, TXT_REC_FAILED);
    out += buf;
    out += "</svg>\n";
}

// The class names are shared with the markup written below: "passed" and "failed" on a table row
// colour its "o" cell, "n" aligns figures to the right, and "bar" gets its width inline. Renaming
// one here means renaming it there.
const char kStyle[] =
    "body{font-family:\"Noto Sans CJK SC\",\"WenQuanYi Micro Hei\",\"Microsoft YaHei\",\"SimSun\",sans-serif;"
    "margin:24px;color:#222;background:#fafafa}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ddd;padding-bottom:4px}"
    ".meta{color:#666;font-size:13px}"
    ".cards{display:flex;gap:12px;flex-wrap:wrap}"
    ".card{background:#fff;border:1px solid #ddd;border-radius:6px;padding:10px 16px;min-width:110px}"
    ".card b{display:block;font-size:26px}.card span{color:#666;font-size:13px}"
    ".pass b{color:#2e9d4f}.fail b{color:#d9453b}"
    "table{border-collapse:collapse;background:#fff;font-size:13px}"
    "th,td{border:1px solid #ddd;padding:3px 8px;text-align:left;white-space:nowrap}"
    "th{background:#f0f0f0}td.n{text-align:right}"
    "tr.failed td.o{color:#d9453b}tr.passed td.o{color:#2e9d4f}"
    ".bar{display:inline-block;height:10px;background:#d9453b}"
    "svg{background:#fff;border:1px solid #ddd}";

// With `gid` the two middle columns show the time written and read back instead of card number and
// repeats. The header and the row loop branch alike and must keep the same number of cells.
void RecordRows(std::string& out, const std::vector<CRecord>& rows, bool gid)
{
    out += "<table><tr><th>时间</th><th>工位</th><th>批次</th><th>工具</th><th>设备</th><th>结果</th>";
    out += gid ? "<th>写入的时间</th><th>读回的时间</th>" : "<th>卡号</th><th>重复</th>";
    out += "<th>内容</th></tr>\n";
    for (const CRecord& r : rows) {
        // A reply counts as a success for the row's colour, just as a pass does.
        out += std::string("<tr class=\"") +
               (r.outcome == OUTCOME_PASS || r.outcome == OUTCOME_REPLY ? "passed" : "failed") + "\"><td>" +
               Html(FormatLocalClock(r.utc, r.offset)) + "</td><td>" + Html(r.station) + "</td><td>" + Html(r.lot) +
               "</td><td>" + Html(ToolLabel(r.tool)) + "</td><td>" + Html(r.device) + "</td><td class=\"o\">" +
               Html(OutcomeLabel(r.outcome)) + "</td>";
        if (gid)
            out += "<td>" + Html(r.gidWritten) + "</td><td>" + Html(r.gidRead) + "</td>";
        else
            out += "<td>" + Html(r.uid) + "</td><td class=\"n\">" + std::to_string(r.repeats) + "</td>";
        out += "<td>" + Html(WithoutLineEnd(r.text)) + "</td></tr>\n";
    }
    out += "</table>\n";
}

} // namespace

// `html` is touched only after all queries have succeeded; on failure it keeps its content and
// `error` gets the database's words.
bool BuildHtmlReport(CSqliteDb& db, const CRecordFilter& filter, const CReportOptions& options, std::string* html,
                     std::string* error)
{
    // The summary from one pass over the records in the order the file got them, reading
    // only what it needs; the tables from the newest records alone.
    CTally tally;
    long long total = 0, stampRecords = 0;
    // The extremes make the first record replace both. With no record they remain, so they are
    // printed only when `total` is not zero.
    int64_t firstUtc = INT64_MAX, lastUtc = INT64_MIN;
    int firstOffset = 0, lastOffset = 0;
    int rc = QueryBriefs(db, filter, [&](const CRecordBrief& r) {
        ++total;
        if (r.utc < firstUtc) {
            firstUtc = r.utc;
            firstOffset = r.offset;
        }
        // Among equal times the later record in the pass wins here, while the first one wins
        // above. Each offset is kept with its time, so both ends are shown in the local time of
        // their own record.
        if (r.lastUtc >= lastUtc) {
            lastUtc = r.lastUtc;
            lastOffset = r.offset;
        }
        // A reader is drawn in the local hour of its first record.
        tally.Add(r.tool, r.attachment, r.attachmentLength, r.outcome, FloorDiv(r.utc + r.offset, 3600));
        // Counts every stamp in the filter, even beyond the row cap, so that the page can tell
        // when its table is cut short. The two names must match the tool filter of the stamp query
        // below.
        if (strcmp(r.tool, "reader_gid") == 0 || strcmp(r.tool, "converter_gid") == 0)
            ++stampRecords;
    });
    // Zero or a negative maxRows means no limit.
    const long cap = options.maxRows > 0 ? options.maxRows : LONG_MAX;
    std::vector<CRecord> recent, stamps;
    if (rc == 0)
        rc = QueryNewest(db, filter, cap, &recent);
    if (rc == 0 && stampRecords) {
        // The copy keeps the caller's lot and time limits and replaces only the tools.
        CRecordFilter gid = filter;
        gid.tools = {"reader_gid", "converter_gid"};
        rc = QueryNewest(db, gid, cap, &stamps);
    }
    if (rc != 0) {
        *error = db.Error();
        return false;
    }
    std::map<int64_t, Bin> bins;
    tally.EachReader([&bins](int64_t hour, bool passed) {
        // A new hour starts as a bin of zeros; the conditional below then yields the counter
        // itself, so the increment reaches the map.
        Bin& b = bins[hour];
        ++(passed ? b.passed : b.failed);
    });

    std::string& out = *html;
    out.clear();
    // Only a guess of 400 bytes a row to save regrowth; longer rows still fit.
    out.reserve(4096 + recent.size() * 400);
    out += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>HidBench ";
    out += TXT_REC_TITLE;
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<h1>HidBench ";
    out += TXT_REC_TITLE;
    out += "</h1>\n<p class=\"meta\">";
    // The lot and the since and until texts in `options` are only printed. What is selected
    // depends on `filter` alone, so the caller must keep the two in step.
    out += "批次：" + (options.lot.empty() ? std::string("全部") : Html(options.lot));
    if (!options.since.empty())
        out += " · 自 " + Html(options.since);
    if (!options.until.empty())
        out += " · 至 " + Html(options.until);
    out += " · " + Num(total) + " 条记录";
    if (total)
        out += "（" + Html(FormatLocalClock(firstUtc, firstOffset)) + " 至 " +
               Html(FormatLocalClock(lastUtc, lastOffset)) + "）";
    out += " · 生成于 " + Html(FormatRecordTime(options.now, options.nowOffset)) + "</p>\n";

    out += "<h2 id=\"tally\">读卡器统计</h2>\n<div class=\"cards\">";
    out += "<div class=\"card\"><b>" + Num(tally.Readers()) + "</b><span>" TXT_REC_READERS "</span></div>";
    out += "<div class=\"card pass\"><b>" + Num(tally.Passed()) + "</b><span>" TXT_REC_PASSED "</span></div>";
    out += "<div class=\"card fail\"><b>" + Num(tally.Failed()) + "</b><span>" TXT_REC_FAILED "</span></div>";
    out += "<div class=\"card\"><b>" + (tally.Readers() ? Percent(tally.YieldFraction()) : std::string("-")) +
           "</b><span>" TXT_REC_YIELD "</span></div>";
    out += "<div class=\"card pass\"><b>" + Num(tally.GidPassed()) + "</b><span>" TXT_REC_GID_DONE "</span></div>";
    out += "<div class=\"card fail\"><b>" + Num(tally.GidFailed()) + "</b><span>" TXT_REC_GID_FAILED "</span></div>";
    out += "</div>\n";

    out += "<h2 id=\"hourly\">每小时合格与不合格的读卡器</h2>\n";
    Chart(out, bins);

    out += "<h2 id=\"failures\">不合格原因</h2>\n";
    if (tally.FailedByKind().empty()) {
        out += "<p>没有不合格的读卡器。</p>\n";
    } else {
        // Starts at 1 so the bar width never divides by zero. The longest bar is 200 pixels:
        // counts of 8 and 3 give 200 and 75.
        long most = 1;
        for (const auto& k : tally.FailedByKind())
            most = std::max(most, k.second);
        out += "<table><tr><th>原因</th><th>代码</th><th>读卡器</th><th></th></tr>\n";
        for (const auto& k : tally.FailedByKind())
            out += "<tr><td>" + Html(OutcomeLabel(k.first)) + "</td><td>" + Html(k.first) + "</td><td class=\"n\">" +
                   Num(k.second) +
                   "</td><td><span class=\"bar\" style=\"width:" + std::to_string(200 * k.second / most) +
                   "px\"></span></td></tr>\n";
        out += "</table>\n";
    }

    out += "<h2 id=\"gid\">GID 写入</h2>\n<p>" TXT_REC_GID_DONE " " + Num(tally.GidPassed()) +
           " · " TXT_REC_GID_FAILED " " + Num(tally.GidFailed());
    // True only when the cap cut the list: with a cap of 500 and 1200 stamps, the line says that
    // the table holds the latest 500.
    if ((long long)stamps.size() < stampRecords)
        out += " · 下表为最近 " + Num((long long)stamps.size()) + " 次";
    out += "</p>\n";
    if (!stamps.empty())
        RecordRows(out, stamps, true);

    out += "<h2 id=\"records\">记录</h2>\n";
    if ((long long)recent.size() < total)
        out += "<p class=\"meta\">最近 " + Num((long long)recent.size()) + " 条，共 " + Num(total) +
               " 条；全部记录请用 hidbench-cli records --format csv 导出。</p>\n";
    RecordRows(out, recent, false);
    out += "</body>\n</html>\n";
    return true;
}

bool WriteHtmlReport(CSqliteDb& db, const CRecordFilter& filter, const CReportOptions& options, const std::string& path,
                     std::string* error)
{
    std::string html;
    // Built before the file is opened, so a failed query leaves an earlier report at this path
    // untouched.
    if (!BuildHtmlReport(db, filter, options, &html, error))
        return false;
    // Binary mode keeps the line ends as written on Windows as well.
    FILE* f = OpenFileUtf8(path, "wb");
    if (!f) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(html.data(), 1, html.size(), f) == html.size();
    // fclose stands first so that it runs even after a short write. It also flushes the buffer, so
    // a full disk may show up only here.
    ok = fclose(f) == 0 && ok;
    // When errno carries no code, a general input/output error is reported rather than a text for
    // success.
    if (!ok)
        *error = path + ": " + strerror(errno ? errno : EIO);
    return ok;
}
