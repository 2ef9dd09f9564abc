// The one reader of outside JSON: what it refuses, and where it says the fault is.
#include <gtest/gtest.h>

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
      "4.9e-324", "1e-400", "01", "-", "+1", ".5", "1.", "1e", "1e+", "-a", "1.5e3.2", "[1 2]",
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

}  // namespace
}  // namespace ar
