/*
 * Builds pcapng blocks in memory and hands them to the output in batches. Begin has to come first,
 * and AddInterface before the packets that use its id, since ids count up from zero in the order
 * of the interface blocks. Blocks are appended whole to m_buffer, so m_written moves only from one
 * block boundary to another and is the point to cut back to when a write fails. After a failure or
 * Finish, Flush writes nothing and returns 0.
 */
#include "trace/pcapng_writer.h"

#include <cstring>

namespace {

const uint32_t kSectionHeader = 0x0A0D0D0A;
const uint32_t kInterfaceDescription = 0x00000001;
const uint32_t kEnhancedPacket = 0x00000006;
const uint32_t kByteOrderMagic = 0x1A2B3C4D;

const uint16_t kOptEnd = 0;
const uint16_t kOptComment = 1;
const uint16_t kShbUserAppl = 4;
const uint16_t kIfName = 2;
const uint16_t kIfDescription = 3;

const size_t kFlushSize = 32 * 1024;
const int64_t kFlushAge = 500 * 1000; // microseconds

// The outer mask turns a gap of 4 into 0: 5 bytes need 3 more, 8 need none.
size_t Pad4(size_t n)
{
    return (4 - (n & 3)) & 3;
}

} // namespace

CPcapngWriter::CPcapngWriter(std::unique_ptr<CTraceOutput> output) : m_output(std::move(output))
{
    // The slack lets the buffer pass the flush threshold by up to 4096 bytes without reallocating.
    m_buffer.reserve(kFlushSize + 4096);
}

CPcapngWriter::~CPcapngWriter()
{
    Finish();
}

void CPcapngWriter::Put16(uint16_t v)
{
    m_buffer.push_back((unsigned char)v);
    m_buffer.push_back((unsigned char)(v >> 8));
}

void CPcapngWriter::Put32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_buffer.push_back((unsigned char)(v >> (8 * i)));
}

void CPcapngWriter::PutPadding(size_t size)
{
    m_buffer.insert(m_buffer.end(), Pad4(size), 0);
}

void CPcapngWriter::PutOption(uint16_t code, const void* value, size_t size)
{
    // An option value longer than 64 KiB cannot be told; cut it.
    if (size > 0xFFF0)
        size = 0xFFF0;
    Put16(code);
    // The length field leaves the padding out: a 5-byte value stores 5 but takes 4 + 5 + 3 = 12
    // bytes.
    Put16((uint16_t)size);
    const unsigned char* p = static_cast<const unsigned char*>(value);
    m_buffer.insert(m_buffer.end(), p, p + size);
    PutPadding(size);
}

// Fills in the block's total length at both ends; start is where its type word begins.
void CPcapngWriter::EndBlock(size_t start)
{
    // The + 4 counts the closing length word, not yet appended here; the loop overwrites the zero
    // placeholder each caller puts after the type word.
    uint32_t total = (uint32_t)(m_buffer.size() - start + 4);
    for (int i = 0; i < 4; ++i)
        m_buffer[start + 4 + i] = (unsigned char)(total >> (8 * i));
    Put32(total);
}

int CPcapngWriter::Begin(const std::string& application)
{
    size_t start = m_buffer.size();
    Put32(kSectionHeader);
    Put32(0);
    Put32(kByteOrderMagic);
    Put16(1);
    Put16(0);
    Put32(0xFFFFFFFF); // section length not known in advance
    Put32(0xFFFFFFFF);
    PutOption(kShbUserAppl, application.data(), application.size());
    PutOption(kOptEnd, nullptr, 0);
    EndBlock(start);
    return Flush();
}

uint32_t CPcapngWriter::AddInterface(uint16_t linkType, const std::string& name, const std::string& description)
{
    size_t start = m_buffer.size();
    Put32(kInterfaceDescription);
    Put32(0);
    Put16(linkType);
    Put16(0);
    Put32(0); // no snapshot length limit
    // No time resolution option is written, so readers assume the default of microseconds, the
    // unit of the packet times.
    PutOption(kIfName, name.data(), name.size());
    PutOption(kIfDescription, description.data(), description.size());
    PutOption(kOptEnd, nullptr, 0);
    EndBlock(start);
    return m_interfaces++;
}

void CPcapngWriter::AddPacket(uint32_t interfaceId, int64_t usec, const unsigned char* head, size_t headSize,
                              const unsigned char* data, size_t dataSize, const char* comment)
{
    if (comment) {
        AddPacketWithComment(interfaceId, usec, head, headSize, data, dataSize, comment);
        return;
    }
    // The common case in one piece: a tick writes some fifty of these.
    size_t length = headSize + dataSize;
    // Seven header words make 28 bytes and the closing length 4: a head of 8 with 5 data bytes
    // gives 28 + 13 + 3 + 4 = 48.
    size_t total = 28 + length + Pad4(length) + 4;
    size_t start = m_buffer.size();
    m_buffer.resize(start + total);
    // Taken only after the resize, which may move the buffer.
    unsigned char* p = &m_buffer[start];
    const uint32_t words[7] = {kEnhancedPacket, (uint32_t)total,  interfaceId,     (uint32_t)((uint64_t)usec >> 32),
                               (uint32_t)usec,  (uint32_t)length, (uint32_t)length};
    for (uint32_t w : words) {
        p[0] = (unsigned char)w;
        p[1] = (unsigned char)(w >> 8);
        p[2] = (unsigned char)(w >> 16);
        p[3] = (unsigned char)(w >> 24);
        p += 4;
    }
    memcpy(p, head, headSize);
    p += headSize;
    // With dataSize 0 data may be null, which memcpy does not allow even for no bytes.
    if (dataSize)
        memcpy(p, data, dataSize);
    p += dataSize;
    for (size_t i = Pad4(length); i > 0; --i)
        *p++ = 0;
    memcpy(p, &m_buffer[start + 4], 4);
}

void CPcapngWriter::AddPacketWithComment(uint32_t interfaceId, int64_t usec, const unsigned char* head, size_t headSize,
                                         const unsigned char* data, size_t dataSize, const char* comment)
{
    size_t start = m_buffer.size();
    size_t length = headSize + dataSize;
    Put32(kEnhancedPacket);
    Put32(0);
    Put32(interfaceId);
    Put32((uint32_t)((uint64_t)usec >> 32));
    Put32((uint32_t)usec);
    Put32((uint32_t)length);
    Put32((uint32_t)length);
    m_buffer.insert(m_buffer.end(), head, head + headSize);
    if (dataSize)
        m_buffer.insert(m_buffer.end(), data, data + dataSize);
    PutPadding(length);
    PutOption(kOptComment, comment, strlen(comment));
    PutOption(kOptEnd, nullptr, 0);
    EndBlock(start);
}

int CPcapngWriter::FlushIfDue(int64_t usec)
{
    // Either limit is enough to flush. m_lastFlush starts at 0, so with times counted from 1970
    // the first call writes at once.
    if (m_buffer.size() < kFlushSize && usec - m_lastFlush < kFlushAge)
        return !m_failed;
    m_lastFlush = usec;
    return Flush();
}

int CPcapngWriter::Flush()
{
    if (m_failed || m_closed)
        return 0;
    if (m_buffer.empty())
        return 1;
    if (!m_output->Write(m_buffer.data(), m_buffer.size())) {
        m_failed = true;
        // A block cut in the middle would make the file unreadable from there on; what
        // was written before stays a valid trace.
        m_output->Truncate(m_written);
        m_buffer.clear();
        return 0;
    }
    m_written += m_buffer.size();
    m_buffer.clear();
    return 1;
}

int CPcapngWriter::Finish()
{
    if (m_closed)
        return !m_failed;
    // Has to run before m_closed is set, because Flush refuses to write once closed.
    int ok = Flush();
    m_closed = true;
    // Close comes first in the condition so that the output is closed even when the flush failed.
    if (!m_output->Close() && ok) {
        m_failed = true;
        ok = 0;
    }
    return ok;
}

std::string CPcapngWriter::Error() const
{
    return m_output->Error();
}
