// The GID record: the local date and time as an OLE Automation date, sealed with DES.
#pragma once

#include <string>

#include "platform/clock.h"

typedef double DATE;

// Days since 1899-12-30 plus the seconds of the day over 86400, from the local time.
// Zero when the local time cannot be had.
int GidTimeValue(CClock& clock, DATE* value);
// Plain block: each 4-byte half of the value's little-endian image reversed.
void GidPlainBlock(DATE value, unsigned char plain[8]);
// Inverse of GidPlainBlock on a stored plain block.
DATE GidValueFromPlain(const unsigned char plain[8]);
// DES(plain) then DES(~plain) under the key, encryption mode.
void GidSeal(const unsigned char plain[8], const unsigned char key[8], unsigned char sealed[16]);
// "%Y-%m-%d %H:%M:%S", or an empty text for a value that is not a valid date.
std::string FormatGidTime(DATE value);

// The GID key shared with the devices' firmware: the built-in default, or the
// HIDBENCH_GID_KEY environment variable when it is set (then *fromEnvironment is set).
// Zero with a reason in *error when the value is not exactly 16 hex digits.
int ParseGidKey(const char* hex, unsigned char key[8]);
int LoadGidKey(unsigned char key[8], std::string* error, bool* fromEnvironment = nullptr);
// The key the build was made with, whatever the environment says: the one the devices'
// firmware holds.
int BuiltInGidKey(unsigned char key[8]);
