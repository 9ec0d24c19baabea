// The pcapng file format as far as a trace needs it: one section, interfaces added as
// devices appear, enhanced packet blocks with microsecond times and an optional comment.
// Little-endian throughout; readers take the byte order from the section header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/trace_output.h"

class CPcapngWriter {
public:
    explicit CPcapngWriter(std::unique_ptr<CTraceOutput> output);
    ~CPcapngWriter();

    // The section header, written at once so that a file that cannot take it fails here.
    int Begin(const std::string& application);
    // Returns the new interface's id in this section.
    uint32_t AddInterface(uint16_t linkType, const std::string& name, const std::string& description);
    // A packet of two parts (a header and its data), stamped with microseconds since 1970.
    void AddPacket(uint32_t interfaceId, int64_t usec, const unsigned char* head, size_t headSize,
                   const unsigned char* data, size_t dataSize, const char* comment = nullptr);

    // Writes what is buffered when there is much of it or it has waited long enough, so a
    // trace can be read while it grows. Zero when a write failed.
    int FlushIfDue(int64_t usec);
    int Flush();
    // Flushes and closes the output. Zero when either failed.
    int Finish();
    std::string Error() const;

private:
    void Put16(uint16_t v);
    void Put32(uint32_t v);
    void PutOption(uint16_t code, const void* value, size_t size);
    void PutPadding(size_t size);
    void EndBlock(size_t start);
    void AddPacketWithComment(uint32_t interfaceId, int64_t usec, const unsigned char* head, size_t headSize,
                              const unsigned char* data, size_t dataSize, const char* comment);

    std::unique_ptr<CTraceOutput> m_output;
    std::vector<unsigned char> m_buffer;
    uint64_t m_written = 0; // bytes safely in the output, whole blocks only
    int64_t m_lastFlush = 0;
    uint32_t m_interfaces = 0;
    bool m_failed = false;
    bool m_closed = false;
};
