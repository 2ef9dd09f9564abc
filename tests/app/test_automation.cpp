// The automation interface, in-process through the Automation class on the shipped game scene,
// and through the built binary's `automate` command on pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "game_app_fixture.h"

namespace app_test {
namespace {

class AutomationTest : public GameAppTest {
 protected:
  void SetUp() override {
    GameAppTest::SetUp();
    LoadGame();
  }
  Json RunnerField(const std::string& field) {
    return Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move", "field": ")" + field + "\"}");
  }
};

// `open` repeated `depth` times, then `close` as often: values nested that deep.
std::string Nested(const char* open, const char* close, int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST_F(AutomationTest, BadCommandsAnswerWithAnErrorAndTheInterfaceReadsOn) {
  struct Case {
    std::string line;
    const char* error;  // a fragment of the answer's error
  };
  const std::string call = R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", )"
                           R"("method": "PopUp_Text", "args": )";
  const Case cases[] = {
      {"this is not json", "not JSON"},
      {"[1, 2, 3]", "JSON object"},
      {R"({"frames": 3})", "missing \"cmd\""},
      {R"({"cmd": 5})", "\"cmd\" must be a string"},
      {R"({"cmd": "fly"})", "unknown command 'fly'"},
      {R"({"cmd": "step", "frames": -1})", "between 0 and"},
      {R"({"cmd": "step", "frames": 1.5})", "whole number"},
      {R"({"cmd": "step", "dt": 0})", "dt must be"},
      {R"({"cmd": "pointer", "action": "tap", "x": 1, "y": 2})", "down, move or up"},
      {R"({"cmd": "pointer", "action": "down", "x": 1})", "needs x and y"},
      {R"({"cmd": "pointer", "action": "move", "x": "left", "y": 2})", "numbers"},
      {R"({"cmd": "key", "action": "down", "key": "NoSuchKey"})", "unknown key"},
      {R"({"cmd": "key", "action": "press", "key": "Q"})", "down or up"},
      {R"({"cmd": "type"})", "needs \"text\""},
      {R"({"cmd": "get", "component": "Player_Move", "field": "state"})", "missing \"object\""},
      {R"({"cmd": "get", "object": "Nowhere/At/All", "component": "Text", "field": "text"})", "no object found"},
      {R"({"cmd": "get", "object": {"colour": "red"}, "field": "name"})", "not \"colour\""},
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Slider", "field": "value"})", "has no component Slider"},
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Wings"})", "no field 'Wings'"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Move_Speed", "value": "fast"})",
       "expected a number"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "state", "value": "Flying"})",
       "expected one of: Ready Wait Run"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "state", "value": 99})",
       "expected one of: Ready Wait Run"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Stage_Level", "value": 99999999999})",
       "expected an integer from -2147483648 to 2147483647"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Transform", "field": "position", "value": [1, 2]})",
       "expected [x, y, z]"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "GameObject", "field": "childCount", "value": 3})",
       "read-only"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Sense"})", "missing \"value\""},
      {R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "Teleport"})",
       "no operation 'Teleport'"},
      {R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "Cam_On", "args": []})",
       "expected 1 argument"},
      {R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "Cam_On", "args": ["two"]})",
       "expected an integer"},
      {R"({"cmd": "find"})", "needs \"tag\" or \"name\""},
      {R"({"cmd": "spawn", "template": "No/Such/Template"})", "cannot instantiate"},
      {R"({"cmd": "spawn", "template": "UI/Money_Popup", "parent": "Nobody"})", "no parent object"},
      {R"({"cmd": "click", "path": "Canvas/No_Such_Button"})", "no object at"},
      {R"({"cmd": "click", "path": "Canvas/End_Panel/Retry_Button"})", "inactive"},
      // A huge step would hold the caller for hours; a number past the float range would reach
      // the game as infinity.
      {R"({"cmd": "step", "frames": 100001})", "between 0 and 100000"},
      {R"({"cmd": "step", "frames": 9223372036854775807})", "between 0 and 100000"},
      {R"({"cmd": "step", "dt": -0.5})", "dt must be"},
      {R"({"cmd": "pointer", "action": "down", "x": 1e300, "y": 600})", "out of range"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Transform", "field": "position",
          "value": [1e300, 0, 0]})",
       "out of range"},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Move_Speed", "value": -1e39})",
       "out of range"},
      // Text of another type is refused, not read as missing.
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move", "field": 5})", "\"field\" must be a string"},
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": 5, "field": "state"})",
       "\"component\" must be a string"},
      {R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": ["SaveData"]})",
       "\"method\" must be a string"},
      {R"({"cmd": "spawn", "template": "UI/Money_Popup", "parent": 5})", "\"parent\" must be an object's path"},
      {R"({"cmd": "click", "path": true})", "\"path\" must be a string"},
      {R"({"cmd": "key", "action": "down", "key": 7})", "\"key\" must be a string"},
      // The built-in components are on every object, so an unknown field is the field's fault.
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "GameObject", "field": "Wings"})",
       "GameObject has no field 'Wings'"},
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "Wings"})",
       "Transform has no field 'Wings'"},
      {R"({"cmd": "get", "object": {"tag": "Player"}, "field": "Move_Speed"})", "name the \"component\""},
      {R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Transform", "field": "Wings", "value": 1})",
       "Transform has no field 'Wings'"},
      // Templates come from inside the assets folder only.
      {R"({"cmd": "spawn", "template": "../../etc/passwd"})", "cannot instantiate"},
      {R"({"cmd": "spawn", "template": "/etc/passwd"})", "cannot instantiate"},
      {R"({"cmd": "spawn", "template": "UI/../../../etc/passwd"})", "cannot instantiate"},
      // Deep nesting ran the argument copy off the stack; a repeated key kept one value silently.
      {call + Nested("[", "]", 10'000) + "}", "bad command: /args/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0: values nested more than 200 levels deep"},
      {R"({"cmd": "step", "frames": 1, "frames": 100})", "/frames: the key \"frames\" appears twice"},
  };
  for (const Case& c : cases) {
    const Json answer = Send(c.line);
    EXPECT_FALSE(answer.value("ok", true)) << c.line.substr(0, 200);
    EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << c.line.substr(0, 200) << " -> " << answer.dump();
  }
  // A command built in code has not been read from text; it is held to the same depth.
  Json deep = Json::array();
  for (int i = 0; i < 10'000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  Json built = Json::parse(call + "[]}");
  built["args"] = std::move(deep);
  EXPECT_NE(automation->Handle(built).value("error", "").find("nested more than 200 levels"), std::string::npos);
  // Still answering, and nothing of the above changed the run.
  EXPECT_EQ(RunnerField("state"), "Ready");
  EXPECT_EQ(RunnerField("Move_Speed"), 10.0);
  EXPECT_EQ(Must(R"({"cmd": "step"})")["frame"], 1);
  const Json pos = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  for (const Json& v : pos) EXPECT_TRUE(v.is_number()) << pos.dump();
  EXPECT_TRUE(Must(R"({"cmd": "find", "name": "Money_Popup"})")["objects"].empty());
}

TEST_F(AutomationTest, GetWithoutAFieldAnswersEveryBuiltInField) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "GameObject"})",
       {"name", "tag", "layer", "active", "activeInHierarchy", "childCount", "components"}},
      {R"({"cmd": "get", "object": {"tag": "Player"}})",
       {"name", "tag", "layer", "active", "activeInHierarchy", "childCount", "components"}},
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform"})",
       {"position", "localPosition", "rotation", "localRotation", "localScale", "lossyScale"}},
  };
  for (const Case& c : cases) {
    const Json all = Value(c.line);
    ASSERT_TRUE(all.is_object()) << c.line;
    EXPECT_EQ(all.size(), c.fields.size()) << all.dump();
    for (const std::string& f : c.fields) EXPECT_TRUE(all.contains(f)) << f << " in " << all.dump();
  }
  const Json go = Value(R"({"cmd": "get", "object": {"tag": "Player"}})");
  EXPECT_EQ(go["name"], "Player");
  EXPECT_EQ(go["tag"], "Player");
  EXPECT_EQ(go["active"], true);
  const Json t = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform"})");
  EXPECT_EQ(t["position"],
            Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})"));
}

TEST_F(AutomationTest, StepRunsFramesOnTheFixedClockAndDtStays) {
  const Json a = Must(R"({"cmd": "step", "frames": 3})");
  EXPECT_EQ(a["frame"], 3);
  EXPECT_NEAR(a["time"].get<double>(), 3.0 / 60.0, 1e-9);
  const Json b = Must(R"({"cmd": "step", "frames": 2, "dt": 0.1})");
  EXPECT_NEAR(b["time"].get<double>(), 3.0 / 60.0 + 0.2, 1e-9);
  const Json c = Must(R"({"cmd": "step"})");
  EXPECT_EQ(c["frame"], 6);
  EXPECT_NEAR(c["time"].get<double>(), 3.0 / 60.0 + 0.3, 1e-9);
  EXPECT_EQ(Must(R"({"cmd": "step", "frames": 0})")["frame"], 6);
}

TEST_F(AutomationTest, TheStartTapThenAPressAndADragSteerTheRunner) {
  Must(R"({"cmd": "step", "frames": 2})");
  Must(R"({"cmd": "click", "path": "Canvas/Base_UI_Panel/Ready_Panel"})");
  EXPECT_EQ(RunnerField("state"), "Wait");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/InGame_Panel", "component": "GameObject", "field": "active"})"),
            true);
  const Json start = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  Must(R"({"cmd": "pointer", "action": "down", "x": 540, "y": 600})");
  Must(R"({"cmd": "step"})");
  EXPECT_EQ(RunnerField("state"), "Run");
  // 60 pixels right at 0.05 units a pixel, held for a second at 10 units a second.
  Must(R"({"cmd": "pointer", "action": "move", "x": 600, "y": 600})");
  Must(R"({"cmd": "step", "frames": 60})");
  const Json p = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  EXPECT_NEAR(p[0].get<double>(), start[0].get<double>() + 3.0, 1e-4);
  EXPECT_NEAR(p[2].get<double>(), start[2].get<double>() + 10.0, 1e-3);
  Must(R"({"cmd": "pointer", "action": "up"})");
  Must(R"({"cmd": "step"})");
  EXPECT_EQ(RunnerField("state"), "Wait");
}

TEST_F(AutomationTest, GetAndSetReachFieldsTransformsAndInterfaceElements) {
  // Registered fields, by tag and by path; enumerations by name, numbers accepted.
  Must(R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Move_Speed", "value": 12.5})");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Player", "component": "Player_Move", "field": "Move_Speed"})"), 12.5);
  Must(R"({"cmd": "set", "object": {"path": "Player"}, "component": "Player_Move", "field": "state", "value": 2})");
  EXPECT_EQ(RunnerField("state"), "Run");
  Must(R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "state", "value": "Ready"})");

  // The transform: world and local position, Euler rotation, scale.
  Must(R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Transform", "field": "position", "value": [1, 0, 7]})");
  const Json pos = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  EXPECT_EQ(pos, Json::array({1.0, 0.0, 7.0}));
  const Json rot = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "rotation"})");
  EXPECT_NEAR(rot[1].get<double>(), 180.0, 1e-3);  // the runner faces down the track
  Must(R"({"cmd": "set", "object": "Player/Cart", "component": "Transform", "field": "localScale", "value": [2, 2, 2]})");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Player/Cart", "component": "Transform", "field": "localScale"})"),
            Json::array({2.0, 2.0, 2.0}));

  // Interface elements: text, active flag, interactable flag, value, colour, anchored position.
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/InGame_Panel/Level_Text", "component": "Text", "field": "text"})"),
            "Level : 1");
  Must(R"({"cmd": "set", "object": "Canvas/InGame_Panel/Level_Text", "component": "Text", "field": "text", "value": "hi"})");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/InGame_Panel/Level_Text", "component": "Text", "field": "text"})"),
            "hi");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/End_Panel", "field": "active"})"), false);
  Must(R"({"cmd": "set", "object": "Canvas/Base_UI_Panel/Ready_Panel/Money_Button", "component": "Button",
           "field": "interactable", "value": false})");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/Base_UI_Panel/Ready_Panel/Money_Button", "component": "Button",
                      "field": "interactable"})"),
            false);
  Must(R"({"cmd": "set", "object": "Canvas/InGame_Panel/Race_Slider", "component": "Slider", "field": "value",
           "value": 0.25})");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/InGame_Panel/Race_Slider", "component": "Slider",
                      "field": "value"})"),
            0.25);
  Must(R"({"cmd": "set", "object": "Canvas/End_Panel", "component": "Image", "field": "color", "value": [1, 0, 0]})");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/End_Panel", "component": "Image", "field": "color"})"),
            Json::array({1.0, 0.0, 0.0, 1.0}));
  Must(R"({"cmd": "set", "object": "Canvas/End_Panel/Banner", "component": "RectTransform",
           "field": "anchoredPosition", "value": [-1300, 526]})");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/End_Panel/Banner", "component": "RectTransform",
                      "field": "anchoredPosition"})"),
            Json::array({-1300.0, 526.0}));

  // A whole component at once, and the list of an object's components.
  const Json all = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move"})");
  EXPECT_EQ(all["Sense"], 0.05f);
  EXPECT_EQ(all["Stage_Level"], 1);
  const Json comps = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "field": "components"})");
  EXPECT_NE(std::find(comps.begin(), comps.end(), "Player_Move"), comps.end()) << comps.dump();
}

TEST_F(AutomationTest, CallRunsAPublicOperationWithItsArguments) {
  Must(R"({"cmd": "step"})");
  const double before = RunnerField("totalsell_money").get<double>();
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "PopUp_Text",
           "args": [250]})");
  EXPECT_EQ(RunnerField("totalsell_money").get<double>(), before + 250);
  EXPECT_EQ(Must(R"({"cmd": "find", "name": "Money_Popup"})")["objects"].size(), 1u);
  // The camera rigs switch as the runner's operation says: exactly one is on.
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "Cam_On", "args": [3]})");
  const Json cams = RunnerField("Cam_List");
  ASSERT_GE(cams.size(), 5u);
  for (size_t i = 0; i < cams.size(); ++i) {
    const std::string path = cams[i]["ref"].get<std::string>();
    EXPECT_EQ(Value(R"({"cmd": "get", "object": ")" + path + R"(", "field": "active"})"), i == 3) << path;
  }
}

TEST_F(AutomationTest, FindAndSpawn) {
  const Json players = Must(R"({"cmd": "find", "tag": "Player"})")["objects"];
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0]["path"], "Player");
  EXPECT_EQ(players[0]["active"], true);
  EXPECT_FALSE(Must(R"({"cmd": "find", "tag": "Cart"})")["objects"].empty());  // the stage's free carts
  EXPECT_TRUE(Must(R"({"cmd": "find", "name": "Nobody_By_This_Name"})")["objects"].empty());

  const std::string stage = RunnerField("Current_Stage")["ref"].get<std::string>();
  const Json spawned = Must(R"({"cmd": "spawn", "template": "Objects/Cart/Cart", "position": [1, 0, 30], "parent": ")" +
                            stage + "\"}")["object"];
  EXPECT_EQ(spawned["path"], stage + "/Cart") << spawned.dump();
  EXPECT_EQ(spawned["position"], Json::array({1.0, 0.0, 30.0}));
  EXPECT_EQ(Value(R"({"cmd": "get", "object": ")" + spawned["path"].get<std::string>() +
                  R"(", "component": "Cart_Parent", "field": "isConnect"})"),
            false);
  // Without a position the template's own placement applies.
  const Json popup = Must(R"({"cmd": "spawn", "template": "UI/Money_Popup"})")["object"];
  EXPECT_EQ(popup["name"], "Money_Popup");
}

TEST_F(AutomationTest, PrefsLogAndEventsReportWhatHappened) {
  // First launch wrote its keys; Fever_Level and Magnet_Level are kept with the rest.
  const Json prefs = Must(R"({"cmd": "prefs"})")["prefs"];
  EXPECT_EQ(prefs["Stage_Level"], 1);
  EXPECT_EQ(prefs["Skin_0"], 1);
  EXPECT_EQ(prefs["Skin_7"], 0);
  EXPECT_EQ(prefs["Money"], 0.0);

  // The log since the last call, and only that.
  const Json first = Must(R"({"cmd": "log"})")["lines"];
  bool launch = false;
  for (const auto& l : first) launch = launch || l["text"].get<std::string>().find("first launch") != std::string::npos;
  EXPECT_TRUE(launch) << first.dump();
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "SaveData"})");
  const Json second = Must(R"({"cmd": "log"})")["lines"];
  ASSERT_FALSE(second.empty());
  for (const auto& l : second) EXPECT_EQ(l["text"].get<std::string>().find("first launch"), std::string::npos);

  // The stage start reaches analytics once the toolkit has started (a few seconds in).
  Must(R"({"cmd": "step", "frames": 600})");
  const Json events = Must(R"({"cmd": "events"})")["events"];
  bool tried = false;
  for (const auto& e : events) {
    EXPECT_TRUE(e["source"] == "analytics" || e["source"] == "attribution" || e["source"] == "sdk") << e.dump();
    tried = tried || (e["source"] == "analytics" && e.value("event", "") == "Try");
  }
  EXPECT_TRUE(tried) << events.dump();
  // Taken: the next call has only what came since.
  const Json later = Must(R"({"cmd": "events"})")["events"];
  for (const auto& e : later) EXPECT_NE(e.value("event", ""), "Try");
}

TEST_F(AutomationTest, ReloadBuildsTheSceneAgainFromTheSavedProgress) {
  Must(R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Stage_Level", "value": 4})");
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "SaveData"})");
  Must(R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Move_Speed", "value": 99})");
  EXPECT_EQ(Must(R"({"cmd": "reload"})")["scene"], "Game");
  EXPECT_EQ(RunnerField("Stage_Level"), 4);
  EXPECT_EQ(RunnerField("Move_Speed"), 10.0);  // a fresh runner
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/InGame_Panel/Level_Text", "component": "Text", "field": "text"})"),
            "Level : 4");
}

TEST_F(AutomationTest, RunStopsAtQuitAndCountsFailedCommands) {
  std::istringstream in(
      "{\"cmd\": \"step\"}\n"
      "\n"
      "nonsense\n"
      "{\"cmd\": \"quit\"}\n"
      "{\"cmd\": \"step\"}\n");
  std::ostringstream out;
  EXPECT_EQ(automation->Run(in, out), 1);
  EXPECT_TRUE(automation->quitRequested());
  std::vector<Json> answers;
  std::istringstream lines(out.str());
  for (std::string l; std::getline(lines, l);) answers.push_back(Json::parse(l));
  ASSERT_EQ(answers.size(), 3u) << out.str();  // the blank line has no answer; nothing after quit
  EXPECT_EQ(answers[0]["frame"], 1);
  EXPECT_FALSE(answers[1]["ok"].get<bool>());
  EXPECT_TRUE(answers[2]["ok"].get<bool>());
}

// ---- the binary ----

TEST(AutomateCommand, AnswersEachLineOnThePipeAndEndsAtQuit) {
  ScratchDir dir;
  Child child;
  ASSERT_TRUE(child.Start({"automate", "--data-dir", (dir.path() / "data").string(), "--seed", "3"}));
  Json a = child.Ask(R"({"cmd": "step", "frames": 2})");
  ASSERT_TRUE(a.is_object()) << "no answer";
  EXPECT_EQ(a["frame"], 2);
  EXPECT_TRUE(child.Ask(R"({"cmd": "click", "path": "Canvas/Base_UI_Panel/Ready_Panel"})")["ok"].get<bool>());
  EXPECT_TRUE(child.Ask(R"({"cmd": "pointer", "action": "down", "x": 540, "y": 600})")["ok"].get<bool>());
  child.Ask(R"({"cmd": "step"})");
  child.Ask(R"({"cmd": "pointer", "action": "move", "x": 600, "y": 600})");
  child.Ask(R"({"cmd": "step", "frames": 60})");
  const Json p = child.Ask(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  ASSERT_TRUE(p.value("ok", false)) << p.dump();
  EXPECT_NEAR(p["value"][0].get<double>(), 3.0, 1e-4);
  EXPECT_NEAR(p["value"][2].get<double>(), 10.0, 1e-3);
  // A broken line is answered and the next one still is.
  const Json bad = child.Ask("{not json");
  EXPECT_FALSE(bad.value("ok", true));
  EXPECT_EQ(child.Ask(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move", "field": "state"})")["value"],
            "Run");
  EXPECT_TRUE(child.Ask(R"({"cmd": "quit"})")["ok"].get<bool>());
  EXPECT_EQ(child.Wait(), 0);
  // The saved progress went where it was told.
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "prefs.db"));
}

TEST(AutomateCommand, EndOfInputEndsItCleanly) {
  ScratchDir dir;
  Child child;
  ASSERT_TRUE(child.Start({"automate", "--data-dir", dir.path().string()}));
  EXPECT_EQ(child.Ask(R"({"cmd": "prefs"})")["prefs"]["Stage_Level"], 1);
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace app_test
