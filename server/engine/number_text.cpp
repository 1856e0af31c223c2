/*
 * Turns a double into answer text in plain decimal notation, writing "0" for non-finite values and
 * for zero.
 */
#include "server/engine/number_text.h"

#include <charconv>
#include <cmath>

namespace tavro::engine {

std::string NumberText(double v) {
  if (!std::isfinite(v))
    return "0";
  // Also catches -0.0, which to_chars would otherwise write as "-0".
  if (v == 0)
    return "0";
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc())
    return "0";
  return std::string(buf, p);
}

} // namespace tavro::engine
