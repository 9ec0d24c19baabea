// data.ini with 10,000 rows on Windows: the file read through GetPrivateProfileStringA and
// GetPrivateProfileIntA, one call per key as the private-profile functions work, beside
// our own reader asked for the same keys, and our whole start-up load. Wall time in ms, the
// median of several runs, and the median of the runs' ratios.
//   bench_win32_profile.exe [RUNS]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "app/profile.h"
#include "bench_support.h"
#include "platform/hidtypes.h"
#include "shell_bench.h"
#include "sim/sim_bus.h"

namespace {

const int kRows = 10000;

double Now()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

int ReadWithWin32(const std::string& path)
{
    int rows = 0;
    char name[260], data[260];
    for (int i = 0;; ++i) {
        std::string section = std::to_string(i);
        if ((int)GetPrivateProfileIntA(section.c_str(), "num", -1, path.c_str()) == -1)
            break;
        GetPrivateProfileStringA(section.c_str(), "name", "", name, sizeof name, path.c_str());
        GetPrivateProfileStringA(section.c_str(), "data", "", data, sizeof data, path.c_str());
        GetPrivateProfileIntA(section.c_str(), "bAutoGetLen", 0, path.c_str());
        ++rows;
    }
    return rows;
}

int ReadWithOurs(const std::string& path)
{
    CProfile profile;
    profile.Load(path);
    int rows = 0;
    for (int i = 0;; ++i) {
        std::string section = std::to_string(i), num, name, data;
        if (!profile.GetString(section, "num", &num) || num.empty())
            break;
        profile.GetString(section, "name", &name);
        profile.GetString(section, "data", &data);
        profile.GetInt(section, "bAutoGetLen", 0);
        ++rows;
    }
    return rows;
}

int LoadList(const std::string& path)
{
    CSimBus bus;
    CNoSleepClock clock;
    CBenchHost host;
    CHidBenchDlg dlg(host, bus, clock, path);
    dlg.InitListColumns();
    dlg.LoadList();
    return host.ListCount();
}

// One run of each way, in turn, `runs` times; the figures are the medians.
struct Runs {
    std::vector<double> api, ours, load, ratio;
};

template <typename F>
double Once(F f, const std::string& path, bool* ok)
{
    double t0 = Now();
    int rows = f(path);
    double t = Now() - t0;
    if (rows != kRows)
        *ok = false;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1)
        runs = 1;
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string path = std::string(dir) + "hidbench-bench-" + std::to_string(GetCurrentProcessId()) + ".ini";
    std::string bytes = ManyRowsIni(kRows);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    fclose(f);

    bool ok = true;
    Runs r;
    for (int i = 0; i < runs; ++i) {
        const double ours = Once(ReadWithOurs, path, &ok);
        const double api = Once(ReadWithWin32, path, &ok);
        r.ours.push_back(ours);
        r.api.push_back(api);
        r.ratio.push_back(ours > 0 ? api / ours : 0.0);
        r.load.push_back(Once(LoadList, path, &ok));
    }
    DeleteFileA(path.c_str());
    if (!ok) {
        fprintf(stderr, "a reader lost rows\n");
        return 1;
    }
    // name, median, runs, fastest, slowest; the ratio is the median of each run's own.
    PrintFigure("win_profile_api_10k", r.api);
    PrintFigure("win_profile_ours_10k", r.ours);
    PrintFigure("win_profile_ratio_10k", r.ratio);
    PrintFigure("win_loadlist_10k", r.load);
    return 0;
}
