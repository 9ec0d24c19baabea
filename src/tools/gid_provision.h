// GID provisioning: every reader and converter attached while its box is ticked gets one
// sealed GID record per attachment.
#pragma once

#include <string>

#include "tools/bench_tool.h"

class CGidProvisioner : public CBenchTool {
public:
    using CBenchTool::CBenchTool;

    void OnAutoReaderGid();
    void OnAutoConverterGid();
    void ReaderGidTick();
    void ConverterGidTick();

    // The GID key could not be had at start: provisioning refuses to start.
    void SetGidKeyError(const std::string& error) { m_gidKeyError = error; }

    // Program-lifetime state; zero at start.
    bool g_bReaderGidDone = false;
    bool g_bConverterGidDone = false;

private:
    struct GidKind;
    static const GidKind kReaderGid;
    static const GidKind kConverterGid;
    void OnAutoGid(const GidKind& kind);
    void GidTick(const GidKind& kind);

    std::string m_gidKeyError;
};
