/*
 * Writes a float or double as the shortest text that reads back to the same value. Where the
 * library has std::to_chars for floating point, Text just calls it. Otherwise Digits finds the
 * fewest significant digits and a decimal exponent by trial, and Fixed and Scientific lay those
 * out as text. Both variants of Text sit behind the same two FloatText overloads.
 */
#include "engine/float_chars.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace ar {

namespace {

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#define AR_PRINTF_FLOAT_CHARS 1
#endif

#ifdef AR_PRINTF_FLOAT_CHARS

// Parses at F's own precision. 0.1f equals "1e-01" read as a float, but not read as a double, and
// the search would then run on to needless digits.
template <typename F>
F ReadBack(const char* text) {
  if constexpr (sizeof(F) == sizeof(float)) {
    return std::strtof(text, nullptr);
  } else {
    return std::strtod(text, nullptr);
  }
}

// The fewest significant digits that read back to `value` (finite, non-zero) and its decimal
// exponent: 1.25e-3 gives "125" and -3.
template <typename F>
void Digits(F value, std::string& digits, int& exponent) {
  char buf[64];
  for (int precision = 1; precision <= std::numeric_limits<F>::max_digits10; ++precision) {
    // %e counts the digits after the point, hence precision - 1. The loop ends at max_digits10 at
    // the latest, which is enough to tell any two values of F apart.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, static_cast<double>(value));
    if (ReadBack<F>(buf) == value || precision == std::numeric_limits<F>::max_digits10) break;
  }
  const char* p = buf;
  if (*p == '-') ++p;
  digits.clear();
  for (; *p && *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// With digits "125": exponent 4 pads to "12500", exponent 1 splits to "12.5", and exponent -3
// gives "0.00125".
std::string Fixed(const std::string& digits, int exponent) {
  const int n = static_cast<int>(digits.size());
  if (exponent >= n - 1) return digits + std::string(static_cast<size_t>(exponent - (n - 1)), '0');
  if (exponent >= 0) return digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
  return "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
}

std::string Scientific(const std::string& digits, int exponent) {
  std::string s = digits.substr(0, 1);
  if (digits.size() > 1) s += "." + digits.substr(1);
  char exp[16];
  // The exponent has a sign and at least two digits, as to_chars writes it: "125" and -3 give
  // "1.25e-03".
  std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return s + exp;
}

template <typename F>
std::string Text(F value, FloatFormat format) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const std::string sign = std::signbit(value) ? "-" : "";
  // Zero has no significant digits to search for, so it is answered before Digits. Its sign is
  // kept: -0.0 gives "-0".
  if (value == 0) return sign + (format == FloatFormat::Scientific ? "0e+00" : "0");
  std::string digits;
  int exponent = 0;
  Digits(value, digits, exponent);
  if (format == FloatFormat::Fixed) return sign + Fixed(digits, exponent);
  if (format == FloatFormat::Scientific) return sign + Scientific(digits, exponent);
  const std::string fixed = Fixed(digits, exponent);
  const std::string scientific = Scientific(digits, exponent);
  // A tie goes to fixed: 0.001 stays "0.001" against "1e-03", while 100000 becomes "1e+05".
  return sign + (scientific.size() < fixed.size() ? scientific : fixed);
}

#else

template <typename F>
std::string Text(F value, FloatFormat format) {
  char buf[512];  // fixed notation of the largest double needs over 300 digits
  std::to_chars_result r{};
  switch (format) {
    case FloatFormat::Shortest: r = std::to_chars(buf, buf + sizeof buf, value); break;
    case FloatFormat::Fixed: r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed); break;
    case FloatFormat::Scientific: r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific); break;
  }
  // to_chars writes no terminating zero, so the string's end comes from r.ptr.
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

#endif

}  // namespace

std::string FloatText(float value, FloatFormat format) { return Text(value, format); }
std::string FloatText(double value, FloatFormat format) { return Text(value, format); }

}  // namespace ar
