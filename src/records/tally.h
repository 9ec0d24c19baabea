// The per-reader tally: one verdict per attachment, not per tick. An attachment passed if
// any of its ticks passed, otherwise it failed with the kind of its last failure. GID
// stamps are counted the same way, one per attachment of the device.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

class CTally {
public:
    // One record (or a repeat of it) in the order the records were given.
    void Add(const std::string& tool, const std::string& attachment, const std::string& outcome);
    void Clear();

    long Readers() const { return m_passed + m_failed; }
    long Passed() const { return m_passed; }
    long Failed() const { return m_failed; }
    // Failed readers by the code of their last failure; kinds with no reader are absent.
    const std::map<std::string, long>& FailedByKind() const { return m_failedByKind; }
    // Passed over readers, 0 to 1; 0 with no reader.
    double YieldFraction() const { return Readers() ? (double)m_passed / (double)Readers() : 0.0; }
    long GidPassed() const { return m_gidPassed; }
    long GidFailed() const { return m_gidFailed; }

    bool operator==(const CTally& other) const;

private:
    struct Attachment {
        bool passed = false;
        std::string lastFailure;
    };
    void Step(Attachment& a, bool isNew, const std::string& outcome, long& passed, long& failed,
              std::map<std::string, long>* byKind);

    std::unordered_map<std::string, Attachment> m_readers;
    std::unordered_map<std::string, Attachment> m_stamps;
    long m_passed = 0, m_failed = 0;
    std::map<std::string, long> m_failedByKind;
    long m_gidPassed = 0, m_gidFailed = 0;
};
