// What the benchmarks of the two window shells share: the data.ini files they load, the
// order of the start-up runs, and the median of the repetitions. Plain C++, for Linux and
// for the Windows build.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// data.ini of `rows` rows as the program writes it, numbered `step`, 2 * step, ...
// (a step of 2 leaves room to add a row between any two), with Chinese names in code page
// 936. A comment line of another editor at the top: the file is not byte for byte what
// the program would write, so the exit save writes it out in full.
inline std::string ShellBenchIni(int rows, int step)
{
    std::string text = "; bench\r\n";
    char line[160];
    for (int i = 0; i < rows; ++i) {
        snprintf(line, sizeof line,
                 "[%d]\r\nnum=%d\r\nname=\xB6\xC1\xBF\xA8 %d\r\ndata=0%X 20 52 %02X %02X\r\nbAutoGetLen=%d\r\n", i,
                 (i + 1) * step, i + 1, i % 16, i & 0xFF, (i >> 8) & 0xFF, i % 2);
        text += line;
    }
    return text;
}

inline bool WriteShellBenchFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// The file's size, or -1 when it cannot be opened.
inline long FileSizeOf(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    fclose(f);
    return size;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One figure: its name for scripts/bench.sh, the median and the spread of the runs.
inline void PrintFigure(const char* key, const std::vector<double>& ms)
{
    if (ms.empty()) {
        printf("%s nan 0 nan nan\n", key);
        return;
    }
    printf("%s %.2f %u %.2f %.2f\n", key, Median(ms), (unsigned)ms.size(), *std::min_element(ms.begin(), ms.end()),
           *std::max_element(ms.begin(), ms.end()));
    fflush(stdout);
}

// The start-up figures, a fresh process each: with the data.ini `none` (not there) and
// with `rows`, in turn, so that a change in the machine's load falls on both alike.
// `start(ini)` gives one run in ms, negative on failure. False when a run failed.
template <class Start>
bool StartupFigures(int runs, Start start, const std::string& none, const std::string& rows, std::vector<double>* empty,
                    std::vector<double>* full)
{
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        double e = start(none), t = start(rows);
        if (e < 0 || t < 0)
            ok = false;
        else {
            empty->push_back(e);
            full->push_back(t);
        }
    }
    return ok;
}
