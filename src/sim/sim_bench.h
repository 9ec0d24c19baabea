// The simulated bench as the program offers it: a bus with a reader (with a card on it)
// and a converter, built from the --sim-* options.
#pragma once

#include <memory>
#include <string>

#include "sim/sim_bus.h"

class CSimReader;
class CSimConverter;
class CMifareCard;

enum SimCardKind {
    SIM_CARD_NONE,
    SIM_CARD_BLANK,
    SIM_CARD_FOREIGN_KEY,
    SIM_CARD_WRITE_PROTECTED,
    SIM_CARD_BAD_READBACK
};

struct SimBenchOptions {
    bool reader = true;
    bool converter = true;
    SimCardKind card = SIM_CARD_BLANK;
    int busyPolls = 1;
    unsigned char converterBusyByte = 0xFF; // the converter's not-ready answer: FF or 00
    bool hasGidKey = false;                 // false: the firmware holds the key the program was built with
    unsigned char gidKey[8] = {0};
};

// Parses "blank", "none", "foreign-key", "write-protected", "bad-readback".
bool ParseSimCardKind(const std::string& text, SimCardKind* kind);
// Parses "reader,converter", "reader", "converter", "none".
bool ParseSimDevices(const std::string& text, bool* reader, bool* converter);
// Parses "ff" or "00" (either case) as the converter's not-ready byte.
bool ParseSimBusyByte(const std::string& text, unsigned char* byte);

class CSimBench {
public:
    explicit CSimBench(const SimBenchOptions& options);
    ~CSimBench();

    CSimBus& Bus() { return m_bus; }
    const std::shared_ptr<CSimReader>& Reader() const { return m_reader; }
    const std::shared_ptr<CSimConverter>& Converter() const { return m_converter; }

    void SetReaderAttached(bool attached);
    void SetConverterAttached(bool attached);
    bool ReaderAttached() const;
    bool ConverterAttached() const;
    // Replaces the card on the reader (SIM_CARD_NONE takes it off); a new card has a new UID.
    void SetCard(SimCardKind kind);
    SimCardKind Card() const { return m_card; }
    void SetBusyPolls(int polls);
    // What the converter answers while not ready: 0xFF or 0x00. The reader always
    // answers 0xFF, the only byte that means not ready from a reader.
    void SetConverterBusyByte(unsigned char byte);
    unsigned char ConverterBusyByte() const;
    // A new reader object in place of the attached one (another device of the same kind).
    void SwapReader();

private:
    CSimBus m_bus;
    std::shared_ptr<CSimReader> m_reader;
    std::shared_ptr<CSimConverter> m_converter;
    SimCardKind m_card;
    SimBenchOptions m_options;
    unsigned m_nextUid = 0x11223344;
};
