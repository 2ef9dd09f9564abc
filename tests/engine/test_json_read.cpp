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

// The innermost array is empty, so the depth counts brackets alone: Arrays(2) is "[[]]".
std::string Arrays(int depth) { return Repeat("[", depth) + Repeat("]", depth); }

TEST(ReadJson, RefusesWhatAPlainParseWouldCrashOnOrSettleSilently) {
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
    std::string pointer;
    const char* reason;  // the start of the reason
  };
  // The two depth cases expect a pointer of just the first 16 steps, however deep the text goes. A
  // JSON pointer writes "~" as "~0" and "/" as "~1", so the key "a~/" shows up as "a~0~1". In "{}
  // {}" the fault is at column 4, where the second value begins.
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
    // Both document types must refuse the text alike. The error is new on each pass, so nothing
    // left by an earlier one can satisfy the checks.
    for (bool ordered : {false, true}) {
      JsonReadError error;
      nlohmann::json plain;
      nlohmann::ordered_json in_order;
      const bool ok = ordered ? ReadJson(c.text, in_order, error) : ReadJson(c.text, plain, error);
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(error.kind, c.kind) << c.name;
      EXPECT_EQ(error.pointer, c.pointer) << c.name;
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(error.reason.rfind(c.reason, 0), 0u) << c.name << ": " << error.reason;
    }
  }
}

TEST(ReadJson, ReadsWhatItAcceptsAsThePlainParserDoes) {
  // The object adds one level to the kMaxJsonDepth - 1 arrays, so the text sits exactly at the
  // deepest level accepted. The "k" inside "k" is no repeat, because the two keys belong to
  // different objects.
  const std::string text = R"({"z": [1, -2, 3.5, 18446744073709551615, "s", true, null, {}, []], "a": {"k": {"k": 1}},
                               "deep": )" + Arrays(kMaxJsonDepth - 1) + "}";
  JsonReadError error;
  nlohmann::json plain;
  ASSERT_TRUE(ReadJson(text, plain, error)) << error.ToString();
  EXPECT_EQ(plain, nlohmann::json::parse(text));
  nlohmann::ordered_json in_order;
  ASSERT_TRUE(ReadJson(text, in_order, error)) << error.ToString();
  EXPECT_EQ(in_order, nlohmann::ordered_json::parse(text));
  // The plain json type sorts its keys and would begin with "a".
  EXPECT_EQ(in_order.begin().key(), "z");  // the order of the file is kept
}

}  // namespace
}  // namespace ar
