/*
 * Sets up a simulated bench: one reader, one converter and a bus they can be plugged into or
 * pulled from, plus parsers for the text forms of its settings. Both devices exist from
 * construction on, plugged or not, so a setting made while one is detached is still there when it
 * is attached. The card belongs to the reader's side and is made anew at each SetCard, while
 * SwapReader carries it over to the new reader.
 */
#include "sim/sim_bench.h"

#include <sstream>

#include "sim/mifare_card.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"

// Names match exactly, case included; on an unknown name *kind keeps its value.
bool ParseSimCardKind(const std::string& text, SimCardKind* kind)
{
    static const struct {
        const char* name;
        SimCardKind kind;
    } kinds[] = {{"none", SIM_CARD_NONE},
                 {"blank", SIM_CARD_BLANK},
                 {"foreign-key", SIM_CARD_FOREIGN_KEY},
                 {"write-protected", SIM_CARD_WRITE_PROTECTED},
                 {"bad-readback", SIM_CARD_BAD_READBACK}};
    for (const auto& k : kinds)
        if (text == k.name) {
            *kind = k.kind;
            return true;
        }
    return false;
}

bool ParseSimDevices(const std::string& text, bool* reader, bool* converter)
{
    bool r = false, c = false, none = false;
    std::stringstream in(text);
    std::string item;
    int items = 0;
    while (std::getline(in, item, ',')) {
        ++items;
        if (item == "reader")
            r = true;
        else if (item == "converter")
            c = true;
        else if (item == "none")
            none = true;
        else
            return false;
    }
    // Empty text gives no items and is refused, so no devices must be asked for as "none".
    // "reader,converter" sets both, while "none,reader" contradicts itself and fails. The outputs
    // are written only once the whole list has passed.
    if (items == 0 || (none && (r || c)))
        return false;
    *reader = r;
    *converter = c;
    return true;
}

bool ParseSimBusyByte(const std::string& text, unsigned char* byte)
{
    if (text == "ff" || text == "FF" || text == "Ff" || text == "fF")
        *byte = 0xFF;
    else if (text == "00")
        *byte = 0x00;
    else
        return false;
    return true;
}

CSimBench::CSimBench(const SimBenchOptions& options) : m_card(SIM_CARD_NONE), m_options(options)
{
    m_reader = std::make_shared<CSimReader>();
    m_converter = std::make_shared<CSimConverter>();
    if (options.hasGidKey) {
        m_reader->m_gid.SetKey(options.gidKey);
        m_converter->m_gid.SetKey(options.gidKey);
    }
    SetBusyPolls(options.busyPolls);
    SetConverterBusyByte(options.converterBusyByte);
    SetCard(options.card);
    // Plugged last, so the devices already have their key, busy settings and card when they join
    // the bus.
    if (options.reader)
        m_bus.Plug(m_reader);
    if (options.converter)
        m_bus.Plug(m_converter);
}

CSimBench::~CSimBench() {}

void CSimBench::SetReaderAttached(bool attached)
{
    if (attached)
        m_bus.Plug(m_reader);
    else
        m_bus.Unplug(m_reader);
}

void CSimBench::SetConverterAttached(bool attached)
{
    if (attached)
        m_bus.Plug(m_converter);
    else
        m_bus.Unplug(m_converter);
}

bool CSimBench::ReaderAttached() const
{
    return m_bus.IsPlugged(m_reader.get());
}
bool CSimBench::ConverterAttached() const
{
    return m_bus.IsPlugged(m_converter.get());
}

void CSimBench::SetCard(SimCardKind kind)
{
    m_card = kind;
    if (kind == SIM_CARD_NONE) {
        m_reader->PlaceCard(nullptr);
        return;
    }
    // SIM_CARD_BLANK, and any kind not named here, becomes a blank card.
    MifareCardKind mk = kind == SIM_CARD_FOREIGN_KEY       ? MIFARE_FOREIGN_KEY
                        : kind == SIM_CARD_WRITE_PROTECTED ? MIFARE_WRITE_PROTECTED
                        : kind == SIM_CARD_BAD_READBACK    ? MIFARE_BAD_READBACK
                                                           : MIFARE_BLANK;
    m_reader->PlaceCard(std::make_shared<CMifareCard>(m_nextUid, mk));
    // Adds one to each UID byte as long as none overflows, as 0x10203040 becomes 0x11213141, so
    // the next card differs from this one even when the same kind is placed again.
    m_nextUid += 0x01010101;
}

void CSimBench::SetBusyPolls(int polls)
{
    m_options.busyPolls = polls;
    m_reader->m_busyPolls = polls;
    m_converter->m_busyPolls = polls;
}

void CSimBench::SetConverterBusyByte(unsigned char byte)
{
    // Only two values are kept: 0x00 stays, and any other byte, such as 0x12, becomes 0xFF.
    m_converter->m_notReadyByte = byte == 0x00 ? 0x00 : 0xFF;
}

unsigned char CSimBench::ConverterBusyByte() const
{
    return m_converter->m_notReadyByte;
}

void CSimBench::SwapReader()
{
    // Read before m_reader changes, because the bus is asked about the device m_reader points to.
    bool attached = ReaderAttached();
    auto fresh = std::make_shared<CSimReader>();
    if (m_options.hasGidKey)
        fresh->m_gid.SetKey(m_options.gidKey);
    fresh->m_busyPolls = m_reader->m_busyPolls;
    // The same card object moves over, so its UID, written blocks and state in memory are not made
    // afresh; the old reader then lets go of it.
    fresh->PlaceCard(m_reader->Card());
    m_reader->PlaceCard(nullptr);
    if (attached) {
        // The old reader must leave the bus while m_reader still points to it; after the
        // assignment this call would name the new one.
        m_bus.Unplug(m_reader);
        m_reader = fresh;
        m_bus.PlugAt(0, m_reader);
    } else {
        // A detached reader is replaced without touching the bus, so the new one stays detached
        // until SetReaderAttached.
        m_reader = fresh;
    }
}
