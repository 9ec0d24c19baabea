// data.ini as any bytes: LoadList fills the list (InsertRow for every section), SaveList
// writes it back, and the written file loads to the same list and writes the same bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/hidbench_dlg.h"
#include "app/profile.h"
#include "host/texts.h"
#include "fuzz_input.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

std::string TempPath(const char* what)
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/hidbench-fuzz-" + std::to_string(getpid()) + "-" + what + ".ini";
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    FUZZ_CHECK(fclose(f) == 0);
}

std::string ReadFile(const std::string& path)
{
    std::string bytes;
    FUZZ_CHECK(ReadWholeFile(path, &bytes));
    return bytes;
}

struct Loaded {
    CFakeClock clock;
    CSimBus bus;
    CTestHost host;
    CHidBenchDlg dlg;
    explicit Loaded(const std::string& path) : dlg(host, bus, clock, path) { dlg.OnInitDialog(); }
};

// Rows in strictly ascending order of number, each with a flag of "是" or "否".
void CheckList(CTestHost& host)
{
    for (size_t i = 0; i < host.m_rows.size(); ++i) {
        const auto& cols = host.m_rows[i].cols;
        FUZZ_CHECK(cols.size() == 4);
        FUZZ_CHECK(cols[3] == TXT_YES || cols[3] == TXT_NO);
        char* end = nullptr;
        long n = strtol(cols[0].c_str(), &end, 10);
        FUZZ_CHECK(end && *end == '\0' && !cols[0].empty());
        if (i > 0)
            FUZZ_CHECK(strtol(host.m_rows[i - 1].cols[0].c_str(), nullptr, 10) < n);
    }
    for (const auto& box : host.m_boxes)
        FUZZ_CHECK(box.text == TXT_NUMBER_EXISTS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string first = TempPath("in"), second = TempPath("out"), third = TempPath("again");
    WriteFile(first, std::string(reinterpret_cast<const char*>(data), size));

    Loaded a(first);
    CheckList(a.host);
    unlink(second.c_str());
    a.dlg.m_iniPath = second;
    FUZZ_CHECK(a.dlg.SaveList());
    unlink(first.c_str());
    if (a.host.m_rows.empty())
        return 0; // an empty list leaves no file behind

    // What was written loads back to the same rows, without a message.
    Loaded b(second);
    CheckList(b.host);
    FUZZ_CHECK(b.host.m_boxes.empty());
    FUZZ_CHECK(b.host.m_rows.size() == a.host.m_rows.size());
    for (size_t i = 0; i < a.host.m_rows.size(); ++i) {
        FUZZ_CHECK(b.host.m_rows[i].cols[0] == a.host.m_rows[i].cols[0]);
        FUZZ_CHECK(b.host.m_rows[i].cols[3] == a.host.m_rows[i].cols[3]);
    }
    // Once written, the file is a fixed point: texts that code page 936 cannot hold were
    // replaced the first time and stay as they are.
    unlink(third.c_str());
    b.dlg.m_iniPath = third;
    FUZZ_CHECK(b.dlg.SaveList());
    FUZZ_CHECK(ReadFile(third) == ReadFile(second));
    for (size_t i = 0; i < a.host.m_rows.size(); ++i) {
        FUZZ_CHECK(b.host.m_rows[i].cols[1].size() <= 3 * 259);
        FUZZ_CHECK(b.host.m_rows[i].cols[2].size() <= 3 * 259);
    }
    unlink(second.c_str());
    unlink(third.c_str());
    return 0;
}
