#include "download/byte_format.h"

#include <array>
#include <cstdint>

namespace wendra {

namespace {

struct Unit {
  const char* name;
  int decimals;
  std::int64_t step;  // the bytes one unit of the last shown digit stands for
};

// Larger units get more decimals so that the shown value keeps about three significant digits.
constexpr std::array<Unit, 3> kUnits = {{
    {"KB", 0, 1000},
    {"MB", 1, 100000},
    {"GB", 2, 10000000},
}};

// bytes / step rounded half up, without the overflow of adding step / 2 first.
std::int64_t roundedSteps(std::int64_t bytes, std::int64_t step) {
  return bytes / step + (bytes % step >= step / 2 ? 1 : 0);
}

}  // namespace

std::string formatByteCount(std::int64_t bytes) {
  if (bytes < 0) return "-" + formatByteCount(bytes == INT64_MIN ? INT64_MAX : -bytes);
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    const Unit& unit = kUnits[i];
    const std::int64_t steps = roundedSteps(bytes, unit.step);
    std::int64_t scale = 1;
    for (int d = 0; d < unit.decimals; ++d) scale *= 10;
    if (steps >= 1000 * scale && i + 1 < kUnits.size()) continue;
    std::string text = std::to_string(steps / scale);
    if (unit.decimals > 0) {
      std::string fraction = std::to_string(steps % scale);
      text += "." + std::string(unit.decimals - fraction.size(), '0') + fraction;
    }
    return text + " " + unit.name;
  }
  return {};
}

}  // namespace wendra
