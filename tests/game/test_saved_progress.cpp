// The runner's saved progress on a real store file: one save is one transaction, damaged stage
// numbers clamp, and leaving the app syncs what is saved.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "common/case_name.h"
#include "common/prefs_on_disk.h"
#include "game_fixture.h"

namespace game_test {
namespace {

using test_support::DurableInt;
using test_support::ExecSql;
using test_support::TempDir;

class SavedProgress : public GameTest {
 protected:
  ~SavedProgress() override { world->SetService<Prefs>(&prefs); }

  fs::path File() const { return store_dir_.path() / Prefs::kFileName; }
  // The store on disk in place of the fixture's memory one.
  Prefs& OpenStore() {
    disk_ = std::make_unique<Prefs>(log, store_dir_.path());
    world->SetService<Prefs>(disk_.get());
    return *disk_;
  }
  std::string Warnings() const {
    std::string out;
    for (const auto& line : capture.Lines()) {
      if (line.channel == LogChannel::Warning) out += line.text + "\n";
    }
    return out;
  }

  TempDir store_dir_;
  std::unique_ptr<Prefs> disk_;
};

// A write that fails half-way through a save (a trigger stands in for the disk refusing it) must
// leave the whole previous save, not the new stage and money with the old levels.
TEST_F(SavedProgress, ASaveThatFailsHalfWayLeavesThePreviousSaveWhole) {
  Prefs& store = OpenStore();
  Start();
  runner->Stage_Level = 3;
  runner->Money = 100;
  runner->Fever_Level = 1;
  runner->SaveData();
  ExecSql(File(), "CREATE TRIGGER refuse BEFORE INSERT ON prefs WHEN NEW.key = 'Fever_Level' "
                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  runner->Stage_Level = 4;
  runner->Money = 999;
  runner->Fever_Level = 2;
  runner->SaveData();
  EXPECT_EQ(store.GetInt("Stage_Level"), 3);
  EXPECT_EQ(store.GetFloat("Money"), 100);
  EXPECT_EQ(store.GetInt("Fever_Level"), 1);
  EXPECT_NE(Errors().find("disk trouble"), std::string::npos) << Errors();
}

struct ClampCase {
  const char* stored;  // SQL value of "Stage_Level", stored as an int
  int32_t level;
  const char* warning;  // null: none
};

class StageClamp : public SavedProgress, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(StageClamp, AStageOutsideTheValidRangeClampsWithAWarning) {
  const ClampCase& c = GetParam();
  {
    Prefs owner(log, store_dir_.path());
    owner.SetInt("Stage_Level", 1);
    owner.SetFloat("Money", 50);
  }
  ExecSql(File(), ("UPDATE prefs SET value = " + std::string(c.stored) + " WHERE key = 'Stage_Level'").c_str());
  // The splash reads ahead the layout the saved progress opens on, before the runner reads it.
  const std::string read_ahead = Player_Move::SavedStagePath(OpenStore());
  Start();
  EXPECT_EQ(runner->Stage_Level, c.level);
  ASSERT_TRUE(runner->Current_Stage) << Errors();
  EXPECT_EQ(runner->Current_Stage->name(), "Stage_10");
  EXPECT_EQ(read_ahead, runner->StagePath());
  EXPECT_FLOAT_EQ(runner->Money, 50) << "the rest of the progress loads as saved";
  if (c.warning) {
    EXPECT_NE(Warnings().find(File().string() + ": " + c.warning), std::string::npos) << Warnings();
  } else {
    EXPECT_EQ(Warnings(), "");
  }
}

// 0 is what the stage-down key saves on stage 1; SetStage makes it the last template.
INSTANTIATE_TEST_SUITE_P(
    Table, StageClamp,
    ::testing::Values(ClampCase{"1099511627776", Player_Move::kMaxStageLevel, "\"Stage_Level\" is 1099511627776, read as 1000000000"},
                      ClampCase{"2147483647", Player_Move::kMaxStageLevel, "\"Stage_Level\" is 2147483647, read as 1000000000"},
                      ClampCase{"-2147483648", 10, "\"Stage_Level\" is -2147483648, read as 0"},
                      ClampCase{"-1099511627776", 10, "\"Stage_Level\" is -1099511627776, read as 0"},
                      ClampCase{"'7'", 10, "\"Stage_Level\" is not a whole number, read as 0"},
                      ClampCase{"1000000000", Player_Move::kMaxStageLevel, nullptr},
                      ClampCase{"0", 10, nullptr}),
    [](const auto& info) { return "Stored_" + test_support::CaseName(info.param.stored) + (info.param.stored[0] == '-' ? "_Negative" : ""); });

// What is saved is synced to the disk when the app is paused or loses focus: the phone may end it
// there without another word.
TEST_F(SavedProgress, LeavingTheAppSyncsTheSavedProgress) {
  struct Case {
    const char* name;
    std::function<void(World&)> leave;
  };
  const Case cases[] = {
      {"paused", [](World& w) { w.SendApplicationPause(true); }},
      {"focus lost", [](World& w) { w.SendApplicationFocus(false); }},
  };
  OpenStore();
  Start();
  int32_t stage = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner->Stage_Level = ++stage;
    runner->SaveData();
    EXPECT_NE(DurableInt(File(), "Stage_Level"), stage) << "still only in the log";
    c.leave(*world);
    EXPECT_EQ(DurableInt(File(), "Stage_Level"), stage);
  }
}

}  // namespace
}  // namespace game_test
