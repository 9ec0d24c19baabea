// One-click presets: fixed values into the reader's parameter memory.
#pragma once

#include "tools/bench_tool.h"

// Each preset handler writes its fixed bytes through PresetWrite and hands the result to
// PresetConfirm, which reports the verdict before it shows a box that waits for the operator.
class CPresets : public CBenchTool {
public:
    using CBenchTool::CBenchTool;

    void OnSetGeneral();
    void OnSetDedicated();
    void OnRestoreParams();
    void OnSetBrandLabel();
    void OnSetNeutralLabel();
    void OnSetModel();

private:
    int PresetWrite(unsigned char address, const unsigned char* data, unsigned char count);
    void PresetConfirm(const char* preset, int64_t start, int written, const char* successText,
                       const char* failureText);
};
