// Frames over feature reports: report k carries frame bytes 8k..8k+7 in its bytes 1..8.
#pragma once

#include "link/hid_device.h"
#include "platform/clock.h"

const int FRAME_SIZE = 120;
const unsigned FRAME_REPORTS = FRAME_SIZE / 8;
const int FRAME_WAIT_ATTEMPTS = 22;
const unsigned READER_WAIT_MS = 50;
const unsigned CONVERTER_WAIT_MS = 10;

// Which length rule a frame follows: a reader frame's byte 0 is its length; a converter
// frame starting with 0x01 is byte 2 + 4 long, any other is moved like a reader frame.
enum FrameKind { READER_FRAME, CONVERTER_FRAME };

// Length of the frame in frame[0..2] by the rule of its kind.
unsigned FrameLength(const unsigned char* frame, FrameKind kind);

// Nonzero on success. A length field past FRAME_SIZE (a reader length byte of 121 to
// 255, a converter frame of more than 116 data bytes) moves the 15 reports m_frame holds
// and no more, in both directions.
int SendFrame(CHidDevice& device, const unsigned char* frame, FrameKind kind);
int ReceiveFrame(CHidDevice& device, unsigned char* frame, FrameKind kind);
// Receives until the reply is ready, at most FRAME_WAIT_ATTEMPTS times, sleeping
// READER_WAIT_MS or CONVERTER_WAIT_MS after each not-ready reply.
int WaitReply(CHidDevice& device, unsigned char* frame, FrameKind kind, CClock& clock);
