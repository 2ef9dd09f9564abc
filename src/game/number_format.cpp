#include "game/number_format.h"

#include <cmath>
#include <cstdio>

#include "engine/float_chars.h"

namespace {

// Shortest digits that read back to the same value, in fixed notation while that stays short;
// the general format switches to an exponent only for very large or very small magnitudes.
template <typename F>
std::string Shortest(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";
  const F magnitude = std::fabs(value);
  const bool fixed = magnitude >= static_cast<F>(1e-5) && magnitude < static_cast<F>(1e15);
  std::string s = ar::FloatText(value, fixed ? ar::FloatFormat::Fixed : ar::FloatFormat::Scientific);
  if (s.empty()) return "0";
  if (!fixed) {
    // "1.5e+20" reads "1.5E+20" in the general format.
    const auto e = s.find('e');
    if (e != std::string::npos) {
      std::string exp = s.substr(e + 1);
      std::string sign = "+";
      if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        sign = exp.substr(0, 1);
        exp = exp.substr(1);
      }
      while (exp.size() < 2) exp = "0" + exp;
      s = s.substr(0, e) + "E" + sign + exp;
    }
  }
  return s;
}

}  // namespace

std::string FormatGeneral(double value) { return Shortest(value); }
std::string FormatGeneral(float value) { return Shortest(value); }

std::string FormatN0(double value) {
  // Away from zero at .5, as the N0 format rounds.
  double rounded = std::round(value);
  if (rounded == 0) rounded = 0;  // no "-0"
  const bool negative = rounded < 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::fabs(rounded));
  std::string digits(buf);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out += digits[i];
    const size_t left = n - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return negative ? "-" + out : out;
}
