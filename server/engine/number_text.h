#pragma once
// Numbers in answers: "." as the decimal separator, the shortest text that
// reads back as the same double, no exponent for ordinary magnitudes.

#include <string>

namespace tavro::engine {

std::string NumberText(double v);

} // namespace tavro::engine
