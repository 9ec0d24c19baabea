// The window program with its scripted session, for the smoke test under Wine:
//   hidbench-selftest.exe [--end-with-enter] [--pause-file FILE] HIDBENCH_OPTIONS...
// The options of hidbench.exe go on to the program's own run; the exit code tells
// whether every step passed.
#include "ui/win32/shell.h" // <windows.h> first

#include "self_test.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    bool endWithEnter = false;
    std::wstring pauseFile;
    std::vector<std::wstring> rest;
    const std::vector<std::wstring> args = ProgramArguments();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == L"--end-with-enter")
            endWithEnter = true;
        else if (args[i] == L"--pause-file" && i + 1 < args.size())
            pauseFile = args[++i];
        else
            rest.push_back(args[i]);
    }
    CSelfTest selfTest(pauseFile, endWithEnter);
    return RunHidBench(instance, rest, &selfTest);
}
