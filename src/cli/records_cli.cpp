/*
 * Binds command-line options to members, then serves two kinds of command from them. For commands
 * that give verdicts, Attach opens the record store and hands it to the dialog, and this object
 * stays on as the store's observer until its destructor closes it. The reading commands go through
 * StorePath and OpenFiltered to a query and then to standard output or an HTML page. Parsing must
 * be over before a Run method or Attach is called, since both work from the bound members.
 */
#include "cli/records_cli.h"

#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/hidbench_dlg.h"
#include "platform/clock.h"
#include "records/export.h"
#include "records/record_query.h"
#include "records/records_texts.h"
#include "records/report.h"

namespace {

const int EXIT_OK = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

// Through the clock's 64-bit conversions: the 32-bit Windows run-time's own end in 2038.
int SystemOffset(int64_t utc)
{
    // A failed conversion gives offset 0, so the caller then carries on as if local time were UTC.
    struct tm local = {};
    if (!SystemLocalTime((ClockTime)utc, &local))
        return 0;
    return OffsetOf(utc, local);
}

void Binary(FILE* f)
{
#ifdef _WIN32
    // The bytes as they are: CSV's own CRLF and the text's line ends stay single.
    _setmode(_fileno(f), _O_BINARY);
#else
    (void)f;
#endif
}

int Failed(const std::string& error)
{
    fprintf(stderr, "hidbench-cli: %s\n", error.c_str());
    return EXIT_FAILED;
}

} // namespace

void CRecordsCli::AddOptions(CLI::App& app)
{
    // Giving both --records and --no-records is a parse error.
    auto* path = app.add_option("--records", m_options.path,
                                "The production records file (default: records.db beside data.ini)");
    app.add_flag("--no-records", m_noRecords, "Keep no production records")->excludes(path);
    app.add_option("--station", m_options.station, "The station name in the records (default: the host name)");
    // Kept apart from m_filterLot: this lot is handed to the store in Attach, while the --lot of a
    // reading command only selects records.
    app.add_option("--lot", m_lot, "The lot the verdicts go under from now on (kept in the records file)");
}

void CRecordsCli::AddFilters(CLI::App& c)
{
    // All three reading commands bind the same members, which works because one run carries out
    // one of them. The times stay text here and are parsed in Filter.
    c.add_option("--lot", m_filterLot, "Only this lot");
    c.add_option("--since", m_since, "From this local time on: 2026-05-01, \"2026-05-01 08:00\", today, yesterday");
    c.add_option("--until", m_until, "Before this local time");
}

void CRecordsCli::AddRecordsOptions(CLI::App& c)
{
    const std::vector<std::string> tools = {"monitor", "reader_gid", "converter_gid", "preset", "console"};
    AddFilters(c);
    c.add_option("--tool", m_tools, "Only these tools: monitor, reader_gid, converter_gid, preset, console")
        ->check(CLI::IsMember(tools));
    c.add_option("--format", m_format, "table | csv (UTF-8 with BOM) | jsonl")
        ->check(CLI::IsMember({"table", "csv", "jsonl"}))
        ->capture_default_str();
    c.require_subcommand(0, 1);
    // The pointer is kept so that RunRecords can ask whether merge was given; the parent parser
    // owns the subcommand.
    m_merge = c.add_subcommand("merge", "Merge the records files of several benches into OUT, each record once");
    // Positionals fill in the order they are added: "merge all.db a.db b.db" makes all.db OUT and
    // leaves the other two to IN.
    m_merge->add_option("OUT", m_mergeOut, "The file to merge into (made when missing)")->required();
    m_merge->add_option("IN", m_mergeIn, "The benches' files")->required();
}

void CRecordsCli::AddTallyOptions(CLI::App& c)
{
    AddFilters(c);
    c.add_flag("--json", m_json, "As one JSON object");
}

void CRecordsCli::AddReportOptions(CLI::App& c)
{
    c.add_option("--html", m_html, "The page to write")->required();
    AddFilters(c);
    c.add_option("--rows", m_rows, "The newest records the table shows (0: all)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
}

CRecordsCli::~CRecordsCli()
{
    if (!m_store)
        return;
    // The observer is removed last, so notices raised while closing still reach this object, and
    // the loss is asked for once closing is done.
    m_store->Close();
    const std::string lost = m_store->LostText();
    if (!lost.empty())
        fprintf(stderr, "%s: %s\n", TXT_REC_TITLE, lost.c_str());
    m_store->RemoveObserver(this);
}

std::string CRecordsCli::StorePath(const std::string& dataPath) const
{
    return m_options.path.empty() ? DefaultRecordsPath(dataPath) : m_options.path;
}

void CRecordsCli::Attach(CHidBenchDlg& dlg, CClock& clock, bool simulated, const std::string& dataPath)
{
    if (m_noRecords)
        return;
    // An empty --lot counts as none here, whereas Filter goes by the option's presence and sets
    // hasLot even for an empty text.
    m_options.hasLot = !m_lot.empty();
    m_options.lot = m_lot;
    m_store = OpenRecords(m_options, dataPath, simulated, clock, this);
    // Taken as the starting state, so that a store already failing when opened still gets its
    // recovery reported by OnStoreState.
    m_wasFailing = m_store && m_store->Failing();
    dlg.SetVerdictSink(m_store.get());
}

void CRecordsCli::OnStoreMessage(const std::string& text)
{
    fprintf(stderr, "%s: %s\n", TXT_REC_TITLE, text.c_str());
    fflush(stderr);
}

void CRecordsCli::OnStoreState()
{
    // A call that arrives while OpenRecords is still running finds m_store unset.
    if (!m_store)
        return;
    // Only the change from failing to working is reported: states failing, failing, working,
    // working print one line, at the third call.
    if (m_wasFailing && !m_store->Failing()) {
        char text[256];
        snprintf(text, sizeof text, TXT_REC_RECOVERED_FMT, m_store->Recovered());
        fprintf(stderr, "%s: %s\n", TXT_REC_TITLE, text);
        fflush(stderr);
    }
    m_wasFailing = m_store->Failing();
}

bool CRecordsCli::Filter(const CLI::App& command, CRecordFilter* f, std::string* error) const
{
    f->hasLot = command.count("--lot") > 0;
    f->lot = m_filterLot;
    // Read once, so that "today" and "yesterday" in both limits refer to the same moment even
    // around midnight.
    const int64_t now = (int64_t)SystemTime();
    if (!m_since.empty() && !ParseTimeArg(m_since, now, SystemOffset, &f->since)) {
        *error = "--since: expected a local time such as 2026-05-01 or \"2026-05-01 08:00\", or today, yesterday";
        return false;
    }
    if (!m_until.empty() && !ParseTimeArg(m_until, now, SystemOffset, &f->until)) {
        *error = "--until: expected a local time such as 2026-05-01 or \"2026-05-01 08:00\", or today, yesterday";
        return false;
    }
    // Stays empty for tally and report, which do not offer --tool.
    f->tools = m_tools;
    return true;
}

// The reading commands' common start: the filter of their options, then the file.
int CRecordsCli::OpenFiltered(const CLI::App& command, const std::string& path, CSqliteDb& db,
                              CRecordFilter* filter) const
{
    std::string error;
    // The filter comes first, so a mistyped time ends with status 2 before the file is touched; a
    // file that cannot be opened gives 1.
    if (!Filter(command, filter, &error)) {
        fprintf(stderr, "hidbench-cli: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (!OpenForReading(db, path, &error))
        return Failed(error);
    return EXIT_OK;
}

int CRecordsCli::RunRecords(const CLI::App& command, const std::string& dataPath)
{
    if (command.got_subcommand(m_merge))
        return Merge();
    const std::string path = StorePath(dataPath);
    CRecordFilter filter;
    CSqliteDb db;
    if (const int status = OpenFiltered(command, path, db, &filter); status != EXIT_OK)
        return status;
    int rc;
    if (m_format == "table") {
        // The table is written only after the whole query has succeeded, while CSV and JSON Lines
        // go out as they are read, so a late failure leaves the earlier rows printed.
        CTableWriter table;
        rc = QueryRecords(db, filter, [&](const CRecord& r) {
            table.Add(r);
            return true;
        });
        if (rc == 0)
            table.Write(stdout);
    } else {
        Binary(stdout);
        std::string out;
        if (m_format == "csv")
            AppendCsvHeader(out);
        rc = QueryRecords(db, filter, [&](const CRecord& r) {
            if (m_format == "csv")
                AppendCsvRow(out, r);
            else
                AppendJsonLine(out, r);
            // Keeps memory near 64 KiB however many records there are: 65,500 bytes plus a
            // 100-byte row makes 65,600, over 65,536, so the buffer is written and emptied.
            if (out.size() > (1 << 16)) {
                fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
            return true;
        });
        fwrite(out.data(), 1, out.size(), stdout);
    }
    // Flushed before ferror is asked, since a full disk may show only when the buffered bytes are
    // really written.
    fflush(stdout);
    if (rc != 0)
        return Failed(path + ": " + db.Error());
    return ferror(stdout) ? EXIT_FAILED : EXIT_OK;
}

int CRecordsCli::Merge()
{
    CMergeResult result;
    std::string error;
    if (!MergeRecords(m_mergeOut, m_mergeIn, &result, &error))
        return Failed(error);
    // The casts make the arguments match %lld whatever integer type the counts have.
    printf("%lld new records, %lld already in %s\n", (long long)result.added, (long long)result.already,
           m_mergeOut.c_str());
    fflush(stdout);
    return EXIT_OK;
}

int CRecordsCli::RunTally(const CLI::App& command, const std::string& dataPath)
{
    const std::string path = StorePath(dataPath);
    CRecordFilter filter;
    CSqliteDb db;
    if (const int status = OpenFiltered(command, path, db, &filter); status != EXIT_OK)
        return status;
    CTally tally;
    // Nothing is printed before the query succeeds, so a failure leaves standard output empty.
    if (QueryTally(db, filter, &tally) != 0)
        return Failed(path + ": " + db.Error());
    if (m_json)
        printf("%s\n", TallyJson(tally).c_str());
    else
        WriteTallyTable(stdout, tally);
    fflush(stdout);
    return EXIT_OK;
}

int CRecordsCli::RunReport(const CLI::App& command, const std::string& dataPath)
{
    const std::string path = StorePath(dataPath);
    CRecordFilter filter;
    CSqliteDb db;
    if (const int status = OpenFiltered(command, path, db, &filter); status != EXIT_OK)
        return status;
    CReportOptions options;
    options.lot = filter.hasLot ? filter.lot : std::string();
    // The limits go along as typed; the filter holds their parsed values.
    options.since = m_since;
    options.until = m_until;
    options.now = (int64_t)SystemTime();
    options.nowOffset = SystemOffset(options.now);
    options.maxRows = m_rows;
    std::string error;
    if (!WriteHtmlReport(db, filter, options, m_html, &error))
        return Failed(error);
    return EXIT_OK;
}
