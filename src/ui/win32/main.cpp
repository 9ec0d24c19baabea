// HidBench on Windows: everything but the entry point is in the shell library.
#include "ui/win32/shell.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    return RunHidBench(instance, ProgramArguments());
}
