// Names for table-driven cases, so a case reads as what it checks in the test listing rather than
// as its index or its raw bytes. Case names may hold only letters, digits and underscores.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace test_support {

// Letters and digits kept; every other run of characters becomes one '_'. "" reads "Empty".
inline std::string CaseName(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "Empty" : out;
}

// A number as a name: -1.5 reads "Minus1_5".
inline std::string CaseNumber(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", value < 0 ? -value : value);
  std::string out = value < 0 ? "Minus" : "";
  for (const char* p = buf; *p; ++p) out += *p == '.' ? '_' : *p;
  return out;
}

}  // namespace test_support
