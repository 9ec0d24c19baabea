// The command bytes of the two devices: byte 1 of a request, and the byte a reply echoes
// when the device carried the command out.
#pragma once

// Reader frames: length, command, data.
enum ReaderCommand : unsigned char {
    READER_SIGNAL = 0x12,
    READER_SET_INDICATOR = 0x13,
    READER_WRITE_GID = 0x14,
    READER_READ_GID = 0x15,
    CARD_REQUEST = 0x20,
    CARD_ANTICOLL = 0x21,
    CARD_SELECT = 0x22,
    CARD_AUTHENTICATE = 0x23,
    CARD_WRITE_BLOCK = 0x26,
    CARD_READ_BLOCK = 0x27,
    READER_WRITE_PARAMS = 0x2D,
};

// Converter frames: 0x01, command, data length, data, CRC-8.
enum ConverterCommand : unsigned char {
    CONVERTER_WRITE_GID = 0x02,
    CONVERTER_READ_GID = 0x03,
};
