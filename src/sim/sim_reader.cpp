/*
 * Acts as the reader's firmware, answering one request frame with one reply frame. Process checks
 * the command and its length against a table, then handles signals, indicator, parameter memory
 * and GID itself and leaves the rest to CardCommand, which works on the card placed by PlaceCard.
 */
#include "sim/sim_reader.h"

#include <cstring>

#include "link/hid_device.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes Reply(unsigned char command, const unsigned char* data = nullptr, size_t count = 0)
{
    Bytes reply(count + 2);
    // The length byte counts itself and the command: a 16-byte block goes out with length 18.
    reply[0] = (unsigned char)(count + 2);
    reply[1] = command;
    if (count)
        memcpy(reply.data() + 2, data, count);
    return reply;
}

// A command that fails is answered with its byte inverted, which never equals the
// command, and the reason after it.
Bytes Refuse(unsigned char command, SimReaderError reason)
{
    return Bytes{0x03, (unsigned char)(command ^ 0xFF), (unsigned char)reason};
}

} // namespace

CSimReader::CSimReader() : CSimDevice(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID, READER_FRAME)
{
    memset(m_params, 0, sizeof m_params);
}

void CSimReader::PlaceCard(std::shared_ptr<CMifareCard> card)
{
    // The pointer is shared, so the old card may live on elsewhere and must not keep its powered
    // state.
    if (m_card)
        m_card->PowerOff();
    m_card = std::move(card);
    if (m_card)
        m_card->PowerOff(); // it comes into the field unpowered
}

std::vector<unsigned char> CSimReader::Process(const std::vector<unsigned char>& request)
{
    // The request holds at least the one report that carried its length byte.
    unsigned length = request[0];
    unsigned char command = request[1];
    struct Need {
        unsigned char command;
        unsigned length;
    };
    // Least value of the length byte, which counts itself and the command; longer requests pass.
    // The handlers rely on it: 0x2D needs 4, so length - 3 below is at least 1 and cannot wrap.
    static const Need needs[] = {{0x12, 3}, {0x13, 3},  {0x14, 18}, {0x15, 2}, {0x20, 3}, {0x21, 2},
                                 {0x22, 6}, {0x23, 10}, {0x26, 19}, {0x27, 3}, {0x2D, 4}};
    const Need* need = nullptr;
    for (const Need& n : needs)
        if (n.command == command)
            need = &n;
    if (!need)
        return Refuse(command, SIM_ERR_UNKNOWN);
    if (length < need->length)
        return Refuse(command, SIM_ERR_PARAMETER);

    switch (command) {
    case 0x12: {
        // The length byte says 3, but the three bytes arrive in the first report anyway.
        m_signals.push_back({request[2], request[3], request[4]});
        return Reply(command);
    }
    case 0x13: {
        unsigned char b = request[2];
        // The raw byte is kept beside the decoded mode: 0x01 gives mode 2, and 0x06 gives 4 + 1 =
        // 5.
        m_indicatorByte = b;
        // The indicator lines are wired with bits 0 and 1 the other way round.
        m_indicatorMode = (b & ~3) | ((b & 1) << 1) | ((b >> 1) & 1);
        return Reply(command);
    }
    case 0x2D: {
        unsigned address = request[2];
        unsigned count = length - 3;
        // A write that would run past the end is refused whole, leaving the memory untouched.
        if (address + count > sizeof m_params)
            return Refuse(command, SIM_ERR_PARAMETER);
        memcpy(m_params + address, request.data() + 3, count);
        ++m_paramWrites;
        return Reply(command);
    }
    case 0x14:
        if (!m_gid.Accept(request.data() + 2))
            return Refuse(command, SIM_ERR_GID);
        return Reply(command);
    // Before the first accepted record this answers eight FF bytes.
    case 0x15: return Reply(command, m_gid.Plain(), 8);
    default: return CardCommand(request);
    }
}

std::vector<unsigned char> CSimReader::CardCommand(const std::vector<unsigned char>& request)
{
    unsigned char command = request[1];
    if (!m_card)
        return Refuse(command, SIM_ERR_NO_CARD);
    CMifareCard& card = *m_card;
    switch (command) {
    case 0x20: {
        unsigned short atqa;
        if (!card.Request(request[2], &atqa))
            return Refuse(command, SIM_ERR_NO_CARD);
        // Low byte first: an ATQA of 0x0004 is sent as 04 00.
        unsigned char data[2] = {(unsigned char)(atqa & 0xFF), (unsigned char)(atqa >> 8)};
        return Reply(command, data, 2);
    }
    case 0x21: {
        unsigned char uid[4];
        if (!card.Anticoll(uid))
            return Refuse(command, SIM_ERR_NO_CARD);
        return Reply(command, uid, 4);
    }
    case 0x22: {
        unsigned char sak;
        // The count leaves out the length and command bytes, so a length of 6 passes 4 bytes.
        if (!card.Select(request.data() + 2, request[0] - 2u, &sak))
            return Refuse(command, SIM_ERR_NO_CARD);
        return Reply(command, &sak, 1);
    }
    case 0x23:
        // The key starts at byte 4, after two single-byte arguments; the minimum length of 10
        // leaves six bytes for it.
        if (!card.Authenticate(request[2], request[3], request.data() + 4))
            return Refuse(command, SIM_ERR_AUTH);
        return Reply(command);
    case 0x26:
        // Simulated fault: the write is acknowledged without reaching the card, so only reading
        // the block back reveals it.
        if (m_dropWrites)
            return Reply(command);
        if (!card.WriteBlock(request[2], request.data() + 3))
            return Refuse(command, SIM_ERR_ACCESS);
        return Reply(command);
    case 0x27: {
        unsigned char data[16];
        if (!card.ReadBlock(request[2], data))
            return Refuse(command, SIM_ERR_ACCESS);
        return Reply(command, data, 16);
    }
    // A new card command needs a case here and a row in the table in Process, which otherwise
    // refuses it first.
    default: return Refuse(command, SIM_ERR_UNKNOWN);
    }
}
