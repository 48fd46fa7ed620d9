#pragma once
// Byte counts for people, in file-size style: decimal multiples of 1000 with the usual
// abbreviations. Used for the download screen's sizes and, with "/s", for the transfer speed.
// Pure; any thread.

#include <cstdint>
#include <string>

namespace wendra {

// "0 bytes", "1 byte", "999 bytes", "532 KB", "1.2 MB", "401.3 MB", "1.25 GB". Rounds half up at
// the shown precision and moves to the next unit when rounding reaches 1000 (999500 -> "1.0 MB").
// The decimal point is always ".", whatever the process locale.
std::string formatByteCount(std::int64_t bytes);

}  // namespace wendra
