// Reader test monitor: a timer-driven card test on whatever reader is attached.
#pragma once

#include "tools/bench_tool.h"

class CMonitor : public CBenchTool {
public:
    using CBenchTool::CBenchTool;

    // The box IDC_AUTO_MONITOR was clicked: starts or stops the timer.
    void OnAutoMonitor();
    void MonitorTick();

    // Program-lifetime state; zero at start.
    bool g_bReaderCounted = false;
    int g_nReadersPassed = 0;
    bool g_bIndicatorPhase = false;
};
