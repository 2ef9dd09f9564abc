// The record writer against nlohmann's dump(): the record files have always held dump()'s text,
// and tools read them line by line, so every byte must stay as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "sdk/json_line.h"
#include "sdk/simulation.h"

namespace {

using Json = nlohmann::json;

// Compares the record writer's output byte for byte with the library's dump() of the same value,
// first for single texts, numbers and nested containers, then for whole files that a simulation
// wrote. Both Written overloads run a new writer over an empty string, so a result holds one value
// and nothing else. The file tests let the simulation go out of scope before they read its lines
// back, and their fixture empties a temporary directory before and after each test.
std::string Written(const std::string& text) {
  std::string out;
  sdk::JsonLineWriter(out).String(text);
  return out;
}

std::string Written(double value) {
  std::string out;
  sdk::JsonLineWriter(out).Number(value);
  return out;
}

TEST(JsonLineWriterTest, TextIsEscapedAsDumpEscapesIt) {
  // The length 12 is passed because a string built from the pointer alone would stop at the
  // embedded NUL: four characters, the NUL and seven more.
  std::vector<std::string> texts = {"",
                                    "Stage 001",
                                    "quote \" backslash \\ slash /",
                                    "tab\tline\nreturn\rfeed\fback\b",
                                    std::string("nul \0 inside", 12),
                                    "del \x7f",
                                    "two bytes \xc3\xa9, three \xe2\x82\xac, four \xf0\x9f\x9b\x92",
                                    "edges \xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf"};
  for (int c = 1; c < 0x20; ++c) texts.push_back(std::string("control ") + static_cast<char>(c));
  for (const std::string& text : texts) EXPECT_EQ(Written(text), Json(text).dump()) << text;
}

TEST(JsonLineWriterTest, NumbersAreWrittenAsDumpWritesThem) {
  // 0.0 and -0.0 compare equal but differ in text, so both are listed. JSON has no NaN or
  // infinity; dump() writes null for them and the writer must do the same.
  const double values[] = {0.0,     -0.0,    1.0,     -3.0,   0.1,    0.0008,  3.26666666666666, 34.19999999999934,
                           1e-5,    1.5e-7,  1e15,    1e16,   1e21,   1.0 / 3, 123456789012345680.0,
                           5e-324,  std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double v : values) EXPECT_EQ(Written(v), Json(v).dump()) << v;
}

TEST(JsonLineWriterTest, TextThatIsNotUtf8GetsDumpsOwnError) {
  for (const std::string text : {"\xff", "a\x80", "\xc0\xaf", "\xc1\xbf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                 "\xf5\x80\x80\x80", "cut \xe2\x82", "cut \xf0\x9f\x9b"}) {
    std::string expected;
    try {
      (void)Json(text).dump();
    } catch (const Json::type_error& e) {
      expected = e.what();
    }
    // An empty message would mean that dump() accepted the sample, and the comparison below would
    // then prove nothing.
    ASSERT_FALSE(expected.empty()) << text;
    try {
      (void)Written(text);
      ADD_FAILURE() << "written: " << text;
    } catch (const Json::type_error& e) {
      // dump()'s message gives the index of the offending byte, so equal messages also show that
      // both stopped at the same place.
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST(JsonLineWriterTest, NestedContainersGetTheirCommas) {
  std::string out;
  sdk::JsonLineWriter w(out);
  // A value needs a comma when another came before it in the same container, but not when it
  // follows its key. Keys are passed in alphabetical order because dump() sorts them, and
  // Number(2) must come out as 2.0.
  w.BeginObject().Key("a").BeginArray();
  w.BeginObject().Field("n", 1.0).Field("s", "x").EndObject();
  w.BeginArray().EndArray();
  w.BeginObject().EndObject();
  w.String("t").Number(2);
  w.EndArray().Field("b", "y").EndObject();
  EXPECT_EQ(out, Json::parse(R"({"a":[{"n":1.0,"s":"x"},[],{},"t",2.0],"b":"y"})").dump());
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.SetEchoToStderr(false);
    // The process id keeps test processes that run side by side out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("ar-json-line-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::vector<std::string> Lines(const char* file) {
    // A file that cannot be opened gives no lines, so callers assert the line count before they
    // index.
    std::ifstream in(dir / file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  ar::Log log;
  std::filesystem::path dir;
};

// dump() sorts an object's keys: a line in any other order, or with any other spelling of a
// value, differs from the dump of its own parse.
TEST_F(RecordFileTest, EveryKindOfRecordIsTheDumpOfWhatItHolds) {
  {
    sdk::Simulation sim(log, {}, dir);
    sim.hub().Advance(1.0 / 3);
    sim.analytics().LogEvent(sdk::Analytics::EventAppOpen);
    sim.analytics().LogEvent("Try", {{"Stage", std::string("Stage \"001\"\n\xc3\xa9")}, {"value", 0.0008}});
    sim.attribution().Initialize("key", "secret");
    sim.attribution().Event("Stage_10");
    sim.attribution().AdRevenue(sdk::AdRevenueRecord("AppLovin", "USD", 0.012)
                                    .WithAdUnitId("a-long-ad-unit-identifier-of-a-studio")
                                    .WithNetworkName("SimNetwork")
                                    .WithAdPlacementName("after_stage"));
    sim.attribution().SkanRegisterAppForAdNetworkAttribution();
    sim.Stop();
  }
  const auto analytics = Lines("analytics.jsonl");
  const auto attribution = Lines("attribution.jsonl");
  ASSERT_EQ(analytics.size(), 2u);
  // One line per call, in call order: Initialize, Event, AdRevenue, then the SKAN registration.
  // The indexes 2 and 3 below depend on that order.
  ASSERT_EQ(attribution.size(), 4u);
  for (const auto* lines : {&analytics, &attribution}) {
    for (const std::string& line : *lines) EXPECT_EQ(line, Json::parse(line).dump());
  }
  EXPECT_EQ(analytics[0], R"({"event":"app_open","params":[],"time":0.3333333333333333})");
  EXPECT_EQ(Json::parse(analytics[1])["params"][0]["value"], "Stage \"001\"\n\xc3\xa9");
  EXPECT_EQ(Json::parse(attribution[2])["ad_unit_id"], "a-long-ad-unit-identifier-of-a-studio");
  EXPECT_EQ(Json::parse(attribution[3])["kind"], "skan_register");
}

TEST_F(RecordFileTest, ARecordThatCannotBeWrittenLeavesTheOthersAsTheyWere) {
  {
    sdk::Simulation sim(log, {}, dir);
    sim.analytics().LogEvent("Try", {{"Stage", std::string("Stage 001")}});
    EXPECT_THROW(sim.analytics().LogEvent("Try", {{"Stage", std::string("bad \xff")}}), Json::type_error);
    // The event that threw is not counted as appended, and the next one must start on a clean
    // line: the file ends up with "Try" and "Clear" and no fragment between them.
    EXPECT_EQ(sim.analytics().lines().appended(), 1u);
    sim.analytics().LogEvent("Clear", {{"Stage", std::string("Stage 001")}});
    const auto kept = sim.analytics().Events();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]["event"], "Try");
    EXPECT_EQ(kept[1]["event"], "Clear");
    sim.Stop();
  }
  const auto lines = Lines("analytics.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\"Clear\""), std::string::npos);
}

}  // namespace
