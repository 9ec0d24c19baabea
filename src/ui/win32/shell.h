// The window program's whole run, from its arguments to its exit code: hidbench.exe's
// main calls it, and so does the program of the scripted session, which hooks into it.
#pragma once

#include "platform/hidtypes.h" // <windows.h> first

#include <string>
#include <vector>

class CHidBenchWindow;
class CRecordsPanel;
class CSimPanel;

class CShellHooks {
public:
    virtual ~CShellHooks() {}
    // The windows are made; the dialog has not started. panel: the simulated bench's
    // panel, when there is one; records: the production records' panel, not yet shown.
    virtual void Made(CHidBenchWindow& window, CSimPanel* panel, CRecordsPanel* records) = 0;
    // At the end of the dialog's initialisation.
    virtual void Started(HWND dialog) = 0;
    // After the dialog's loop, with its result; what it returns is the exit code.
    virtual int Ended(INT_PTR dialogResult) = 0;
};

// The program's arguments, without its own name.
std::vector<std::wstring> ProgramArguments();

// Parses args as hidbench.exe does, runs the dialog and returns the exit code.
int RunHidBench(HINSTANCE instance, const std::vector<std::wstring>& args, CShellHooks* hooks = nullptr);
