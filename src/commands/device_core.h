// The device side of the main dialog: the two devices, the frame buffer and every device
// command. CHidBenchDlg derives from it; the commands run on m_frame, m_reader and
// m_converter and never show anything.
#pragma once

#include "link/frame.h"
#include "link/hid_device.h"
#include "platform/clock.h"

// MIFARE Classic transport key A, as the card maker publishes it.
extern const unsigned char HIDBENCH_TRANSPORT_KEY[6];

class CDeviceCore {
public:
    CDeviceCore(CHidPlatform& platform, CClock& clock);
    virtual ~CDeviceCore();

    // Frame operations on m_frame.
    int SendReaderFrame();
    int ReceiveReaderFrame();
    int WaitReaderReply();
    int SendConverterFrame();
    int ReceiveConverterFrame();
    int WaitConverterReply();

    // Reader command set; outputs are written only on success.
    int ReaderSignal(unsigned char b1, unsigned char b2, unsigned char b3);
    int ReaderSetIndicator(unsigned char mode);
    int CardRequest(unsigned char code, unsigned short* atqa);
    int CardAnticoll(unsigned char* uid, unsigned char* uidLength);
    int CardSelect(const unsigned char* uid, unsigned char count, unsigned char* sak);
    int CardAuthenticate(unsigned char keyType, unsigned char block, const unsigned char* key);
    int CardWriteBlock(unsigned char block, const unsigned char* data);
    int CardReadBlock(unsigned char block, unsigned char* data, unsigned char* length);
    int ReaderWriteParams(unsigned char address, const unsigned char* data, unsigned char count);
    int FindCard(unsigned int* uidValue);

    // GID commands.
    int ReaderWriteGid();
    int ReaderReadGid(unsigned char* value);
    int ConverterWriteGid();
    int ConverterReadGid(unsigned char* value);

    void SetGidKey(const unsigned char key[8]);
    bool HasGidKey() const { return m_hasGidKey; }
    // The time the last GID write of either device sealed (a DATE), to check the
    // read-back against (and for the records); 0 before the first.
    double LastGidWritten() const { return m_gidWritten; }

    CHidDevice m_reader;
    CHidDevice m_converter;
    unsigned char m_frame[FRAME_SIZE];

protected:
    CClock& m_clock;

private:
    unsigned char m_gidKey[8];
    bool m_hasGidKey = false;
    double m_gidWritten = 0;
};
