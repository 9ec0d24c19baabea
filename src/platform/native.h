// The platform of the machine the program runs on: hidapi on Linux, hid.dll and the
// registry on Windows.
#pragma once

#include <memory>

#include "platform/platform.h"

std::unique_ptr<CHidPlatform> CreateNativePlatform();
