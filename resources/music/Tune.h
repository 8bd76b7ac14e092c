#pragma once
#include <cstddef>

// The About window's tune, "Northern Lights", an XM module made by
// tools/xmgen/xmgen.py and compiled into the program byte for byte.
extern const unsigned char kNorthernLightsXm[];
extern const std::size_t kNorthernLightsXmSize;
