// What a bench tool tells the outside world each time it gives a verdict: every result
// line it appends to the pane, and every preset's box. The pane text stays the tool's
// own job; a sink (the production records) keeps the verdicts. Tools call it at exactly
// those points and nowhere else.
#pragma once

#include <string>

enum VerdictTool {
    VERDICT_MONITOR,
    VERDICT_READER_GID,
    VERDICT_CONVERTER_GID,
    VERDICT_PRESET,
    VERDICT_CONSOLE,
};

// Stable outcome codes, as they are stored and exported.
#define OUTCOME_PASS            "pass"
#define OUTCOME_AUTH_FAILED     "auth_failed"
#define OUTCOME_WRITE_FAILED    "write_failed"
#define OUTCOME_READ_FAILED     "read_failed"
#define OUTCOME_COMPARE_FAILED  "compare_failed"
#define OUTCOME_GID_SET_FAILED  "gid_set_failed"
#define OUTCOME_GID_READ_FAILED "gid_read_failed"
#define OUTCOME_PRESET_FAILED   "preset_failed"
// The console showed a reply, or did not find the device to send to.
#define OUTCOME_REPLY            "reply"
#define OUTCOME_DEVICE_NOT_FOUND "device_not_found"

#define DEVICE_READER    "reader"
#define DEVICE_CONVERTER "converter"

struct CVerdict {
    VerdictTool tool = VERDICT_MONITOR;
    std::string device = DEVICE_READER;
    std::string outcome = OUTCOME_PASS;
    // What the operator was shown, byte for byte (the pane text with its line end, or
    // the box text).
    std::string text;
    // The card's UID value as 8 hex digits, where the tool read one.
    std::string uid;
    // The reader count a counted pass shows; 0 for every other verdict.
    int readers = 0;
    // GID times as "YYYY-MM-DD HH:MM:SS"; empty where there is none. Never the sealed
    // record: nothing derived from the key leaves the tool.
    std::string gidWritten;
    std::string gidRead;
    std::string preset;
    // How long the operation took, from its start to the verdict; -1 when unknown.
    long durationMs = -1;
};

class IVerdictSink {
public:
    virtual ~IVerdictSink() {}
    virtual void OnVerdict(const CVerdict& verdict) = 0;
    // A tick of this tool found no device: the attachment it was testing has ended.
    virtual void OnDetached(VerdictTool tool) = 0;
};
