// The one reader of outside JSON: what it refuses, and where it says the fault is.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/json_read.h"

namespace ar {
namespace {

using Kind = JsonReadError::Kind;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Arrays(int depth) { return Repeat("[", depth) + Repeat("]", depth); }

TEST(ReadJson, RefusesWhatAPlainParseWouldCrashOnOrSettleSilently) {
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
    std::string pointer;
    const char* reason;  // the start of the reason
  };
  const Case cases[] = {
      {"ArraysOneTooDeep", Arrays(kMaxJsonDepth + 1), Kind::TooDeep, Repeat("/0", 16),
       "values nested more than 200 levels deep"},
      {"ObjectsFarTooDeep", Repeat(R"({"a~/": )", 300'000) + "1" + Repeat("}", 300'000), Kind::TooDeep,
       Repeat("/a~0~1", 16), "values nested more than"},
      {"RepeatedKey", R"({"a": 1, "b": 2, "a": 3})", Kind::DuplicateKey, "/a", "the key \"a\" appears twice"},
      {"RepeatedKeyDeepInside", R"({"list": [{"k": 1}, {"j": {}, "k": [], "k": 2}]})", Kind::DuplicateKey,
       "/list/1/k", "the key \"k\" appears twice"},
      {"Syntax", "{\"a\":\n }", Kind::Syntax, "", "parse error at line 2, column 2"},
      {"TextAfterTheValue", "{} {}", Kind::Syntax, "", "parse error at line 1, column 4"},
      {"NumberPastDouble", "[1e400]", Kind::Syntax, "", "number overflow"},
  };
  for (const Case& c : cases) {
    for (bool ordered : {false, true}) {
      JsonReadError error;
      nlohmann::json plain;
      nlohmann::ordered_json in_order;
      const bool ok = ordered ? ReadJson(c.text, in_order, error) : ReadJson(c.text, plain, error);
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(error.kind, c.kind) << c.name;
      EXPECT_EQ(error.pointer, c.pointer) << c.name;
      EXPECT_EQ(error.reason.rfind(c.reason, 0), 0u) << c.name << ": " << error.reason;
    }
  }
}

TEST(ReadJson, ReadsWhatItAcceptsAsThePlainParserDoes) {
  const std::string text = R"({"z": [1, -2, 3.5, 18446744073709551615, "s", true, null, {}, []], "a": {"k": {"k": 1}},
                               "deep": )" + Arrays(kMaxJsonDepth - 1) + "}";
  JsonReadError error;
  nlohmann::json plain;
  ASSERT_TRUE(ReadJson(text, plain, error)) << error.ToString();
  EXPECT_EQ(plain, nlohmann::json::parse(text));
  nlohmann::ordered_json in_order;
  ASSERT_TRUE(ReadJson(text, in_order, error)) << error.ToString();
  EXPECT_EQ(in_order, nlohmann::ordered_json::parse(text));
  EXPECT_EQ(in_order.begin().key(), "z");  // the order of the file is kept
}

// Each value with its kind: a dump alone writes 7 the same whether it was read signed or not.
template <typename J>
std::string Typed(const J& j) {
  std::string out = j.dump() + " |";
  const J flat = j.flatten();
  for (const auto& [pointer, value] : flat.items()) {
    out += " " + pointer + ":" + value.type_name() + (value.is_number_unsigned() ? "+" : "");
  }
  return out;
}

// Every text here is either read to the very value, number kinds included, that the plain parser
// gives, or refused as it refuses it: the common files take a quicker road than the rest.
TEST(ReadJson, AcceptsAndRefusesExactlyWhatThePlainParserDoes) {
  const std::string texts[] = {
      // numbers: signed, unsigned, doubles, the ends of the integer types, what is no number
      "0", "-0", "7", "-7", "123456789012345678", "-123456789012345678", "1234567890123456789",
      "9223372036854775807", "-9223372036854775808", "-9223372036854775809", "18446744073709551616", "0.5",
      "-0.0", "1e2", "1E+2", "1e-2", "2.5E-3", "0.1", "3.14159265358979323846", "1.7976931348623157e308",
      "4.9e-324", "1e-400", "12345678901234.5", "123456789012345.6", "9007199254740993.0", "1e22", "1e23",
      "5e-22", "5e-23", "3.0000000000000004", "0.000001", "-2.5", "2.5e+0", "01", "-", "+1", ".5", "1.", "1e", "1e+", "-a", "1.5e3.2", "[1 2]",
      // strings: escapes, what only the full parser reads, what no parser takes
      R"("")", R"("a b")", R"("\" \\ \/ \b \f \n \r \t")", R"("\u00e9 \u2603 \ud83d\ude00")",
      "\"caf\xc3\xa9\"", "\"\xff\"", "\"\xc3\"", "\"a\tb\"", R"("\x")", R"("\ud800")", R"("open)", "\"\\\"",
      // literals, containers, white space, what follows the value
      "true", "false", "null", "tru", "nul", "truex", "[]", "{}", " [ ] ", "\t{\r\n}\n", "[1,]", "[,1]", "{,}",
      R"({"a":1,})", R"({"a" 1})", R"({"a":})", R"({1:2})", R"({"a":[{"b":{"c":[true,false,null]}}],"d":"e"})",
      R"([[], {}, [[]], {"x": {}}])", "[", "]", "{", "[1]]", "[1] x", "", "   ", "\xef\xbb\xbf{}", "[1]\x00",
      "{\"a\":1}{}", "/* c */ 1",
  };
  for (const std::string& text : texts) {
    const bool accepted = nlohmann::json::accept(text);
    JsonReadError error;
    nlohmann::json plain;
    nlohmann::ordered_json in_order;
    EXPECT_EQ(ReadJson(text, plain, error), accepted) << text << ": " << error.ToString();
    EXPECT_EQ(ReadJson(text, in_order, error), accepted) << text << ": " << error.ToString();
    if (!accepted) continue;
    EXPECT_EQ(Typed(plain), Typed(nlohmann::json::parse(text))) << text;
    EXPECT_EQ(Typed(in_order), Typed(nlohmann::ordered_json::parse(text))) << text;
  }
}

// Decimals as authors write them (and as a tool prints them): each must be the very double the
// plain parser's strtod gives, to the last bit.
TEST(ReadJson, DecimalsAreTheDoublesThePlainParserReads) {
  std::mt19937_64 draws(2026);
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    const uint64_t digits = draws() % 17;  // up to 16 significant digits, past the quick road's 15
    uint64_t mantissa = draws();
    uint64_t cap = 1;
    for (uint64_t d = 0; d < digits; ++d) cap *= 10;
    mantissa %= cap == 1 ? 10 : cap;
    const int exponent = static_cast<int>(draws() % 61) - 30;
    const bool minus = draws() % 2 == 0;
    std::string m = std::to_string(mantissa);
    const size_t point = draws() % (m.size() + 1);
    std::string number = (minus ? "-" : "") + (point == 0 ? "0" : m.substr(0, point)) + "." +
                         (point == m.size() ? "0" : m.substr(point));
    if (draws() % 2 == 0) number += "e" + std::to_string(exponent);
    text += (i ? "," : "") + number;
  }
  text += "]";
  JsonReadError error;
  nlohmann::json read;
  ASSERT_TRUE(ReadJson(text, read, error)) << error.ToString();
  const nlohmann::json plain = nlohmann::json::parse(text);
  ASSERT_EQ(read.size(), plain.size());
  for (size_t i = 0; i < read.size(); ++i) {
    const double a = read[i].get<double>();
    const double b = plain[i].get<double>();
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i << ": " << read[i].dump() << " vs " << plain[i].dump();
  }
}

}  // namespace
}  // namespace ar
