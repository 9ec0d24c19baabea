#include "sim/sim_converter.h"

#include <cstring>

#include "link/crc8.h"
#include "link/hid_device.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes Reply(unsigned char command, const unsigned char* data, unsigned char count, bool badCrc)
{
    Bytes reply(count + 4u);
    reply[0] = 0x01;
    reply[1] = command;
    reply[2] = count;
    if (count)
        memcpy(reply.data() + 3, data, count);
    unsigned char crc = Crc8(reply.data() + 1, (unsigned char)(count + 2));
    reply[count + 3u] = badCrc ? (unsigned char)(crc ^ 0x5A) : crc;
    return reply;
}

// Reasons given in the data byte of a reply that does not echo the command (its byte
// 1 is the command inverted).
const unsigned char ERR_FRAME = 0x01; // not a converter frame, or a bad CRC-8
const unsigned char ERR_LENGTH = 0x02;
const unsigned char ERR_GID = 0x03; // sealed record did not check out
const unsigned char ERR_UNKNOWN = 0x04;

} // namespace

CSimConverter::CSimConverter() : CSimDevice(HIDBENCH_VENDOR_ID, HIDBENCH_CONVERTER_PID, CONVERTER_FRAME) {}

std::vector<unsigned char> CSimConverter::Process(const std::vector<unsigned char>& request)
{
    unsigned char command = request[1];
    unsigned char inverted = (unsigned char)(command ^ 0xFF);
    // The reassembled request covers n + 4 bytes when it starts with 0x01.
    if (request[0] != 0x01)
        return Reply(inverted, &ERR_FRAME, 1, m_badReplyCrc);
    unsigned char n = request[2];
    if (Crc8(request.data() + 1, (unsigned char)(n + 2)) != request[n + 3u]) {
        ++m_badRequestCrcs;
        return Reply(inverted, &ERR_FRAME, 1, m_badReplyCrc);
    }
    const unsigned char* data = request.data() + 3;
    switch (command) {
    case 0x02:
        if (n != 16)
            return Reply(inverted, &ERR_LENGTH, 1, m_badReplyCrc);
        if (!m_gid.Accept(data))
            return Reply(inverted, &ERR_GID, 1, m_badReplyCrc);
        return Reply(command, nullptr, 0, m_badReplyCrc);
    case 0x03: return Reply(command, m_gid.Plain(), 8, m_badReplyCrc);
    default: return Reply(inverted, &ERR_UNKNOWN, 1, m_badReplyCrc);
    }
}
