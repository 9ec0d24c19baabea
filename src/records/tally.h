// The per-reader tally: one verdict per attachment, not per tick. An attachment passed if
// any of its ticks passed, otherwise it failed with the kind of its last failure. GID
// stamps are counted the same way, one per attachment of the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CTally {
public:
    // One record (or a repeat of it), in the order each attachment's records were given.
    void Add(const std::string& tool, const std::string& attachment, const std::string& outcome);
    // The same from a query's columns, without copying what is already known. `mark` is kept
    // with an attachment's first record (the report keeps the reader's first hour there).
    void Add(const char* tool, const char* attachment, size_t attachmentLength, const char* outcome, int64_t mark = 0);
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

    // Every reader: the mark of its first record, and whether it passed.
    template <class F>
    void EachReader(F each) const
    {
        for (const Attachment& a : m_readers.items)
            each(a.mark, a.passed);
    }

private:
    // What the tally keeps of an attachment; its last failure as an index into m_kinds.
    struct Attachment {
        int64_t mark = 0;
        int lastFailure = -1;
        bool passed = false;
    };
    // The attachments of one kind of tool, found by their id. The ids are UUIDs, kept as
    // their 128 bits in an open-addressed table (a tally of a million records finds an
    // attachment in a few tens of nanoseconds); any other text goes to a map of its own.
    struct Attachments {
        struct Slot {
            uint64_t hi = 0, lo = 0;
            uint32_t item = 0; // index + 1; 0: empty
        };
        std::vector<Slot> table;
        std::unordered_map<std::string, uint32_t> other;
        std::vector<Attachment> items;
        // The attachment of this id, made when new.
        Attachment& Find(const char* id, size_t length, bool* isNew);
    };
    void Step(Attachments& attachments, const char* attachment, size_t length, const char* outcome, int64_t mark,
              long& passed, long& failed, std::map<std::string, long>* byKind);
    int KindOf(const char* outcome);

    Attachments m_readers;
    Attachments m_stamps;
    std::vector<std::string> m_kinds;
    long m_passed = 0, m_failed = 0;
    std::map<std::string, long> m_failedByKind;
    long m_gidPassed = 0, m_gidFailed = 0;
};
