// The shortest text that reads back to the same float or double, exactly as std::to_chars writes
// it (fixed, scientific, or whichever is shorter). libc++ before 14, the browser toolchain's, has
// no floating-point to_chars; there the digits come from printf, adding digits until the text
// reads back to the value.
#pragma once

#include <string>

namespace ar {

enum class FloatFormat { Shortest, Fixed, Scientific };

std::string FloatText(float value, FloatFormat format = FloatFormat::Shortest);
std::string FloatText(double value, FloatFormat format = FloatFormat::Shortest);

}  // namespace ar
