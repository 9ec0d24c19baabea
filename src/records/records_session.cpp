/*
 * Builds the store that a program reports its verdicts to, from the command-line options and the
 * path of the ini file. OpenRecords describes the bench first, then attaches the watcher, opens
 * the file and sets the lot last. The path and host helpers supply what the options leave empty.
 */
#include "records/records_session.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

#ifndef HIDBENCH_VERSION
#define HIDBENCH_VERSION "unknown"
#endif

std::string DefaultRecordsPath(const std::string& iniPath)
{
    size_t slash = iniPath.find_last_of("/\\");
    if (slash == std::string::npos)
        return "records.db";
    // The separator stays in the folder part, so "/opt/hb/data.ini" gives "/opt/hb/records.db".
    return iniPath.substr(0, slash + 1) + "records.db";
}

std::string HostName()
{
#ifdef _WIN32
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size) || size == 0)
        return "unknown";
    // The explicit length leaves the terminator out of the count; this first call only measures.
    int n = WideCharToMultiByte(CP_UTF8, 0, name, (int)size, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, name, (int)size, &out[0], n, nullptr, nullptr);
    return out.empty() ? "unknown" : out;
#else
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back, so a name cut short still ends in a null.
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "unknown";
    return name;
#endif
}

const char* ProgramVersion()
{
    return HIDBENCH_VERSION;
}

std::unique_ptr<CRecordStore> OpenRecords(const CRecordsOptions& options, const std::string& iniPath, bool simulated,
                                          CClock& clock, IRecordObserver* watcher)
{
    if (!options.enabled)
        return nullptr;
    std::unique_ptr<CRecordStore> store(new CRecordStore(clock));
    CRecordContext context;
    context.bench = HostName();
    context.station = options.station.empty() ? context.bench : options.station;
    context.simulated = simulated;
    context.version = ProgramVersion();
    store->SetContext(context);
    if (watcher)
        store->AddObserver(watcher);
    // The result is not checked: a store that failed to open is still returned, because it queues.
    store->Open(options.path.empty() ? DefaultRecordsPath(iniPath) : options.path);
    if (options.hasLot)
        store->SetLot(options.lot);
    return store;
}
