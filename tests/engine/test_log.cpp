// The engine log: what a message looks like when it reaches a sink.
#include <gtest/gtest.h>

#include <string>

#include "engine/log.h"

namespace {

TEST(Log, AMessageKeepsItsLinesAndACarriageReturnIsABreak) {
  struct Case {
    std::string written, kept;
  };
  // "\r\n" becomes one break, not two, and a lone "\r" becomes a break even at the very end. Line
  // feeds at either end are kept.
  const Case cases[] = {
      {"one line", "one line"},
      {"\n=== banner ===\n    Level: Info\n", "\n=== banner ===\n    Level: Info\n"},
      {"first\r\nsecond", "first\nsecond"},
      {"typed\roverwritten", "typed\noverwritten"},
      {"ends with\r", "ends with\n"},
  };
  ar::Log log;
  log.SetEchoToStderr(false);
  ar::CaptureSink capture(log);
  for (const Case& c : cases) log.Warning(c.written);
  const auto lines = capture.Lines();
  // A message with breaks inside still arrives as one entry. The loop below needs equal counts,
  // since it indexes both lists together.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, cases[i].kept) << i;
}

}  // namespace
