// The automation interface, in-process through the Automation class on the shipped game scene,
// and through the built binary's `automate` command on pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_app_fixture.h"

namespace app_test {
namespace {

// Each test starts from a freshly loaded game scene with the session seeded with 7, preferences in
// memory and no frame stepped yet. That is why the tests can assert exact frame numbers, start
// values and object paths; a test that steps or sets something affects only itself.
class AutomationTest : public GameAppTest {
 protected:
  // The base set-up has to come first, since LoadGame uses the session it creates. A scene that
  // does not load is a fatal failure, and gtest then skips the test's body instead of running it
  // on a missing runner.
  void SetUp() override {
    GameAppTest::SetUp();
    LoadGame();
  }
  // The field name is spliced into the command without escaping, so pass a plain name. The read
  // goes through Value and Must: a refused get fails the test and yields null here, which then
  // also fails the caller's comparison.
  Json RunnerField(const std::string& field) {
    return Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move", "field": ")" + field + "\"}");
  }
};

// `open` repeated `depth` times, then `close` as often: values nested that deep.
std::string Nested(const char* open, const char* close, int depth) {
  // With "[", "]" and 3 this gives [[[]]]. The caller chooses the brackets, and nothing is put at
  // the innermost level.
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// Every line of the table must be refused with a message that holds the given fragment, and the
// checks after the table then prove that none of the refusals left a mark on the game. Only add
// commands here that fail, because the frame count and the runner's fields are compared with their
// untouched values.
TEST_F(AutomationTest, BadCommandsAnswerWithAnErrorAndTheInterfaceReadsOn) {
  struct Case {
    std::string line;
    const char* error;  // a fragment of the answer's error
  };
  // Stops right after "args": so that a case can append any value and the closing brace; call +
  // "[]}" is the shortest whole command.
  const std::string call = R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", )"
                           R"("method": "PopUp_Text", "args": )";
  // The fragments are matched anywhere in the error, so a message may be reworded around them.
  // They are chosen to tell neighbouring causes apart: a wrong type, a value out of range, an
  // unknown name and a missing key each have their own text.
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
  // The nested case is more than 20,000 characters long, so the failure messages print only the
  // first 200 of each command.
  for (const Case& c : cases) {
    const Json answer = Send(c.line);
    // The default is true, so an answer that lacks "ok" altogether counts as a failure too.
    EXPECT_FALSE(answer.value("ok", true)) << c.line.substr(0, 200);
    // A missing error reads as empty text, in which no fragment is found, so a refusal without a
    // reason fails here.
    EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << c.line.substr(0, 200) << " -> " << answer.dump();
  }
  // A command built in code has not been read from text; it is held to the same depth.
  Json deep = Json::array();
  // Wraps the value from the inside out: 10,000 rounds around the first empty array make 10,001
  // levels. The moves matter, because copying would duplicate the whole nest in every round, and
  // the library copies nested values by recursion.
  for (int i = 0; i < 10'000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  // The parser sees only an empty argument list, and the deep value is moved in afterwards. The
  // depth limit therefore has to be applied to the command object itself and not just while
  // reading text.
  Json built = Json::parse(call + "[]}");
  built["args"] = std::move(deep);
  EXPECT_NE(automation->Handle(built).value("error", "").find("nested more than 200 levels"), std::string::npos);
  // Still answering, and nothing of the above changed the run.
  EXPECT_EQ(RunnerField("state"), "Ready");
  // Two refused commands aimed at this field, one with text and one with -1e39. The value is still
  // the scene's own 10.
  EXPECT_EQ(RunnerField("Move_Speed"), 10.0);
  // Frame 1 shows that no step in the table ran even one frame, including the one with the
  // repeated key, where either value alone would have been valid.
  EXPECT_EQ(Must(R"({"cmd": "step"})")["frame"], 1);
  const Json pos = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  for (const Json& v : pos) EXPECT_TRUE(v.is_number()) << pos.dump();
  // Two of the refused spawns named this template with a bad parent. No popup may exist
  // afterwards, so a spawn that fails over its parent must not leave the new object behind.
  EXPECT_TRUE(Must(R"({"cmd": "find", "name": "Money_Popup"})")["objects"].empty());
}

// Pins the exact set of fields a get without "field" returns for the two built-in components. The
// second case leaves out the component as well and must answer as GameObject.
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
    // Equal size together with every expected name being present means the two sets are the same.
    // A new built-in field makes this fail until it is added to the list above.
    EXPECT_EQ(all.size(), c.fields.size()) << all.dump();
    for (const std::string& f : c.fields) EXPECT_TRUE(all.contains(f)) << f << " in " << all.dump();
  }
  const Json go = Value(R"({"cmd": "get", "object": {"tag": "Player"}})");
  EXPECT_EQ(go["name"], "Player");
  EXPECT_EQ(go["tag"], "Player");
  EXPECT_EQ(go["active"], true);
  const Json t = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform"})");
  // No frame runs between the two reads, so the whole-component answer and the single-field answer
  // must agree exactly, without a tolerance.
  EXPECT_EQ(t["position"],
            Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})"));
}

TEST_F(AutomationTest, StepRunsFramesOnTheFixedClockAndDtStays) {
  // No dt has been given yet, so the three frames run at the default sixtieth of a second and the
  // clock reads 0.05.
  const Json a = Must(R"({"cmd": "step", "frames": 3})");
  EXPECT_EQ(a["frame"], 3);
  EXPECT_NEAR(a["time"].get<double>(), 3.0 / 60.0, 1e-9);
  // Two frames of 0.1 add 0.2 to the 0.05 already there.
  const Json b = Must(R"({"cmd": "step", "frames": 2, "dt": 0.1})");
  EXPECT_NEAR(b["time"].get<double>(), 3.0 / 60.0 + 0.2, 1e-9);
  // A bare step means one frame, and it keeps the dt set by the command before. The clock goes
  // from 0.25 to 0.35; had dt fallen back to a sixtieth it would read about 0.267.
  const Json c = Must(R"({"cmd": "step"})");
  EXPECT_EQ(c["frame"], 6);
  EXPECT_NEAR(c["time"].get<double>(), 3.0 / 60.0 + 0.3, 1e-9);
  // Zero frames is a valid request that runs nothing and answers with the current count, unlike
  // the negative counts refused elsewhere.
  EXPECT_EQ(Must(R"({"cmd": "step", "frames": 0})")["frame"], 6);
}

TEST_F(AutomationTest, TheStartTapThenAPressAndADragSteerTheRunner) {
  Must(R"({"cmd": "step", "frames": 2})");
  // The click on the start panel only brings the runner to Wait and shows the heads-up display.
  // Running needs a finger on the screen, which is the separate pointer command below.
  Must(R"({"cmd": "click", "path": "Canvas/Base_UI_Panel/Ready_Panel"})");
  EXPECT_EQ(RunnerField("state"), "Wait");
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/InGame_Panel", "component": "GameObject", "field": "active"})"),
            true);
  // Taken before the press, so the distances checked below are measured from where the runner
  // stood while waiting.
  const Json start = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  Must(R"({"cmd": "pointer", "action": "down", "x": 540, "y": 600})");
  Must(R"({"cmd": "step"})");
  EXPECT_EQ(RunnerField("state"), "Run");
  // 60 pixels right at 0.05 units a pixel, held for a second at 10 units a second.
  Must(R"({"cmd": "pointer", "action": "move", "x": 600, "y": 600})");
  // The finger stays at x 600 for all sixty frames. The sideways move must still be the 3 units of
  // the one drag, so holding the finger still adds nothing further.
  Must(R"({"cmd": "step", "frames": 60})");
  const Json p = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  EXPECT_NEAR(p[0].get<double>(), start[0].get<double>() + 3.0, 1e-4);
  // One frame covers 10 / 60, about 0.167 units, far more than the tolerance. Of the 61 frames
  // stepped since the start position was read, exactly 60 may therefore count as travel.
  EXPECT_NEAR(p[2].get<double>(), start[2].get<double>() + 10.0, 1e-3);
  // Lifting needs no coordinates. After the next frame the runner is back in Wait, so a run pauses
  // whenever the finger leaves the screen.
  Must(R"({"cmd": "pointer", "action": "up"})");
  Must(R"({"cmd": "step"})");
  EXPECT_EQ(RunnerField("state"), "Wait");
}

// Writes a value of each kind and reads it back with no frame stepped anywhere in the test, so
// game code gets no frame in which to change a value between the set and the get.
TEST_F(AutomationTest, GetAndSetReachFieldsTransformsAndInterfaceElements) {
  // Registered fields, by tag and by path; enumerations by name, numbers accepted.
  Must(R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Move_Speed", "value": 12.5})");
  // The get uses a plain path where the set used a tag, so this also shows that both name the same
  // object. The number 12.5 is exact in binary, which allows an equality check on a float field.
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Player", "component": "Player_Move", "field": "Move_Speed"})"), 12.5);
  // Enumerations count from zero in declaration order, Ready, Wait, Run, so the number 2 must read
  // back as the name Run.
  Must(R"({"cmd": "set", "object": {"path": "Player"}, "component": "Player_Move", "field": "state", "value": 2})");
  EXPECT_EQ(RunnerField("state"), "Run");
  // Puts the runner back before the transform checks, using the name form of the same field.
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
  // With no component named, the field is looked up on the object itself, which works although the
  // panel is inactive at this point.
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
  // Three numbers are accepted for a colour. The missing alpha is filled in as 1, which is why
  // four come back.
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
  // The field is a float that the answer widens to a double. Comparing with the double 0.05 would
  // fail, since 0.05f widens to about 0.0500000007, so the expected value has to be a float
  // literal too.
  EXPECT_EQ(all["Sense"], 0.05f);
  EXPECT_EQ(all["Stage_Level"], 1);
  const Json comps = Value(R"({"cmd": "get", "object": {"tag": "Player"}, "field": "components"})");
  EXPECT_NE(std::find(comps.begin(), comps.end(), "Player_Move"), comps.end()) << comps.dump();
}

TEST_F(AutomationTest, CallRunsAPublicOperationWithItsArguments) {
  Must(R"({"cmd": "step"})");
  // The operation adds to a running total, so the check below is on the difference and does not
  // depend on what the total held before.
  const double before = RunnerField("totalsell_money").get<double>();
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "PopUp_Text",
           "args": [250]})");
  EXPECT_EQ(RunnerField("totalsell_money").get<double>(), before + 250);
  // The popup is found in the same frame as the call, with no step between, so the operation
  // creates it directly. The exact count also rules out a second popup from one call.
  EXPECT_EQ(Must(R"({"cmd": "find", "name": "Money_Popup"})")["objects"].size(), 1u);
  // The camera rigs switch as the runner's operation says: exactly one is on.
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "Cam_On", "args": [3]})");
  const Json cams = RunnerField("Cam_List");
  // At least four rigs are needed for index 3 to exist. With a shorter list the loop below would
  // compare every rig with false and could pass without any camera being on.
  ASSERT_GE(cams.size(), 5u);
  for (size_t i = 0; i < cams.size(); ++i) {
    // A reference to an object is answered as an object whose "ref" is its path, and that path can
    // be put straight into the next command. The loop relies on the rigs having distinct paths.
    const std::string path = cams[i]["ref"].get<std::string>();
    EXPECT_EQ(Value(R"({"cmd": "get", "object": ")" + path + R"(", "field": "active"})"), i == 3) << path;
  }
}

// Checks what find reports for a tag, for a name and for no match at all, where the answer is an
// empty list and not an error. It then spawns a template under a parent, and another with neither
// parent nor position.
TEST_F(AutomationTest, FindAndSpawn) {
  const Json players = Must(R"({"cmd": "find", "tag": "Player"})")["objects"];
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0]["path"], "Player");
  EXPECT_EQ(players[0]["active"], true);
  EXPECT_FALSE(Must(R"({"cmd": "find", "tag": "Cart"})")["objects"].empty());  // the stage's free carts
  EXPECT_TRUE(Must(R"({"cmd": "find", "name": "Nobody_By_This_Name"})")["objects"].empty());

  // The stage's path is read from the runner instead of being written out, so the test does not
  // depend on which stage object the scene builds.
  const std::string stage = RunnerField("Current_Stage")["ref"].get<std::string>();
  const Json spawned = Must(R"({"cmd": "spawn", "template": "Objects/Cart/Cart", "position": [1, 0, 30], "parent": ")" +
                            stage + "\"}")["object"];
  // The new object is called Cart under the stage, the last part of its template path, with no
  // suffix to mark it as a copy.
  EXPECT_EQ(spawned["path"], stage + "/Cart") << spawned.dump();
  EXPECT_EQ(spawned["position"], Json::array({1.0, 0.0, 30.0}));
  // The spawned cart's component can be read at once, before any frame has run, and it starts out
  // not connected.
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
  // The runner starts on stage 1 with the first skin unlocked (1) and the last one locked (0). The
  // locked skin has a key of its own, so the store says it is locked and not merely unknown.
  EXPECT_EQ(prefs["Stage_Level"], 1);
  EXPECT_EQ(prefs["Skin_0"], 1);
  EXPECT_EQ(prefs["Skin_7"], 0);
  EXPECT_EQ(prefs["Money"], 0.0);

  // The log since the last call, and only that.
  const Json first = Must(R"({"cmd": "log"})")["lines"];
  // Reading the log takes the lines out. The launch message was written while the set-up loaded
  // the scene, so it has to be in this first answer and, as checked below, in no later one.
  bool launch = false;
  for (const auto& l : first) launch = launch || l["text"].get<std::string>().find("first launch") != std::string::npos;
  EXPECT_TRUE(launch) << first.dump();
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "SaveData"})");
  const Json second = Must(R"({"cmd": "log"})")["lines"];
  // The save must have logged something, otherwise the loop below would run over an empty list and
  // prove nothing.
  ASSERT_FALSE(second.empty());
  for (const auto& l : second) EXPECT_EQ(l["text"].get<std::string>().find("first launch"), std::string::npos);

  // The stage start reaches analytics once the toolkit has started (a few seconds in).
  Must(R"({"cmd": "step", "frames": 600})");
  const Json events = Must(R"({"cmd": "events"})")["events"];
  bool tried = false;
  // Goes through every event and not just the one looked for, so a source other than these three
  // fails the test as well.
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
  // The level is changed before the save and the speed after it. The level must come back from the
  // store; the speed is not part of the saved progress and must fall back to the scene's value.
  Must(R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Stage_Level", "value": 4})");
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "SaveData"})");
  Must(R"({"cmd": "set", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Move_Speed", "value": 99})");
  EXPECT_EQ(Must(R"({"cmd": "reload"})")["scene"], "Game");
  // RunnerField looks the runner up by tag on each call, so after the reload it reaches the newly
  // built one without keeping a reference to the old.
  EXPECT_EQ(RunnerField("Stage_Level"), 4);
  EXPECT_EQ(RunnerField("Move_Speed"), 10.0);  // a fresh runner
  EXPECT_EQ(Value(R"({"cmd": "get", "object": "Canvas/InGame_Panel/Level_Text", "component": "Text", "field": "text"})"),
            "Level : 4");
}

// Run reads commands until quit, writes one answer per line and returns how many commands failed,
// here one. The input holds five lines, of which the blank one and the step after quit must leave
// no trace in the output.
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
  // Parsing line by line also proves that no answer contains a line break. A line that is not
  // complete JSON throws, which gtest reports as a failure of this test.
  for (std::string l; std::getline(lines, l);) answers.push_back(Json::parse(l));
  ASSERT_EQ(answers.size(), 3u) << out.str();  // the blank line has no answer; nothing after quit
  EXPECT_EQ(answers[0]["frame"], 1);
  EXPECT_FALSE(answers[1]["ok"].get<bool>());
  EXPECT_TRUE(answers[2]["ok"].get<bool>());
}

// Whether `answer` holds everything `expected` says: object keys by value, arrays item by item,
// numbers to within 1e-6, text by its beginning.
bool Holds(const Json& answer, const Json& expected, std::string& why) {
  // Only the expected keys are looked at and anything more in the answer is ignored, so {"ok":
  // true} holds for every successful command. The returns below use the comma operator: they store
  // the reason in `why` and then give false.
  if (expected.is_object()) {
    if (!answer.is_object()) return why = "not an object", false;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      if (!answer.contains(it.key())) return why = "no \"" + it.key() + "\"", false;
      // Each level puts its key in front on the way out. A wrong level inside "prefs" ends up as
      // "prefs: Stage_Level: 4 is not 3".
      if (!Holds(answer[it.key()], it.value(), why)) return why = it.key() + ": " + why, false;
    }
    return true;
  }
  if (expected.is_array()) {
    // Unlike objects, arrays must have the same length, so an extra item in the answer is a
    // mismatch.
    if (!answer.is_array() || answer.size() != expected.size()) return why = "not " + expected.dump(), false;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (!Holds(answer[i], expected[i], why)) return false;
    }
    return true;
  }
  // Compares by value across number types, so an expected 100 holds for an answered 100.0. Two
  // numbers that differ match no other branch and reach the final return.
  if (expected.is_number() && answer.is_number()) {
    if (std::abs(answer.get<double>() - expected.get<double>()) < 1e-6) return true;
  } else if (expected.is_string() && answer.is_string()) {
    // Matching only the beginning lets an expected error stop before a tail that may grow, such as
    // the rest of a list of suggestions.
    if (answer.get<std::string>().starts_with(expected.get<std::string>())) return true;
  } else if (answer == expected) {
    return true;
  }
  return why = answer.dump() + " is not " + expected.dump(), false;
}

// Commands in order, each with what its answer must hold.
void Script(ar::app::Automation& automation, const std::vector<std::pair<std::string, std::string>>& steps) {
  // A step that does not hold is reported and the script carries on, so later steps may fail as a
  // consequence: read the first failure first. An expectation that is not valid JSON throws
  // instead of being skipped.
  for (const auto& [line, expected] : steps) {
    const Json answer = automation.Handle(line);
    std::string why;
    EXPECT_TRUE(Holds(answer, Json::parse(expected), why)) << line << "\n -> " << answer.dump().substr(0, 2000) << "\n " << why;
  }
}

TEST_F(AutomationTest, SavedProgressIsWrittenByTypeAndTheSceneReloadsFromIt) {
  Script(*automation, {
      // Money is a float even when written as a whole number; a plain whole number is an int.
      {R"({"cmd": "prefs", "set": {"Stage_Level": 3, "Money": {"float": 100}}, "delete": ["Skin_7"], "reload": true})",
       R"({"ok": true, "scene": "Game", "prefs": {"Stage_Level": 3, "Money": 100.0, "Skin_0": 1}})"},
      {R"({"cmd": "get", "object": "Canvas/InGame_Panel/Level_Text", "component": "Text", "field": "text"})",
       R"({"ok": true, "value": "Level : 3"})"},
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Money"})",
       R"({"ok": true, "value": 100.0})"},
      // A bad value writes nothing, not even the good ones beside it.
      {R"({"cmd": "prefs", "set": {"Stage_Level": 9, "Money": true}})", R"({"ok": false, "error": "prefs: 'Money': expected a number, a string or a typed value such as {\"float\": 100}"})"},
      {R"({"cmd": "prefs", "set": {"Stage_Level": 2147483648}})", R"({"ok": false, "error": "prefs: 'Stage_Level': expected an integer from -2147483648 to 2147483647"})"},
      {R"({"cmd": "prefs", "set": {"Name": {"str": "x"}}})", R"({"ok": false, "error": "prefs: 'Name': a typed value is {\"int\": n}, {\"float\": x} or {\"string\": s}"})"},
      {R"({"cmd": "prefs", "delete": "Money"})", R"({"ok": false, "error": "\"delete\" must be a list of keys"})"},
      {R"({"cmd": "prefs", "set": {"Stage_Level": {"int": 2.5}}})", R"({"ok": false})"},
      {R"({"cmd": "prefs", "set": {"Player": {"string": "Ann"}}})", R"({"ok": true, "prefs": {"Stage_Level": 3, "Player": "Ann"}})"},
  });
  // The first step deleted this key and reloaded the scene in the same command. It must still be
  // gone, so loading a scene from existing progress does not write the key back.
  const Json prefs = Must(R"({"cmd": "prefs"})")["prefs"];
  EXPECT_FALSE(prefs.contains("Skin_7")) << prefs.dump();
  // The writes since the start, in order: the first launch's, then this test's.
  const Json writes = Must(R"({"cmd": "prefs", "writes": true})")["writes"];
  // Flattens the journal into one name per write, with a "-" after a deleted key. Removing Skin_7
  // becomes "Skin_7-" and cannot be confused with the first launch writing Skin_7.
  std::vector<std::string> order;
  for (const Json& w : writes) order.push_back(w.value("key", "") + (w.contains("deleted") ? "-" : ""));
  // Gives the position of the first match. A key that was never written gives the list's length,
  // so a missing left-hand key makes the comparisons below fail.
  const auto at = [&](const std::string& key) { return std::find(order.begin(), order.end(), key) - order.begin(); };
  EXPECT_LT(at("Skin_0"), at("Stage_Level")) << writes.dump();  // first launch: skins, then progress
  EXPECT_LT(at("Skin_7-"), at("Player")) << writes.dump();
  // The refused commands wrote nothing, so the last accepted set is also the last entry. Its frame
  // is 0, because the test reloads the scene but never steps.
  EXPECT_EQ(writes.back(), (Json{{"frame", 0}, {"key", "Player"}, {"type", "string"}, {"value", "Ann"}}));
}

TEST_F(AutomationTest, AFixtureIsBuiltFromNothingAndItsIdOutlivesRenameAndReparent) {
  const Json shelf = Must(R"({"cmd": "create", "name": "Shelf", "position": [0, 0, 20]})")["object"];
  // Kept as text, because the id is spliced into the commands below as a bare number. The quoted
  // form "1" is one of the cases that must be refused.
  const std::string id = shelf["id"].dump();
  const Json box = Must(R"({"cmd": "create", "name": "Box", "parent": {"id": )" + id + "}}")["object"];
  const std::string box_id = box["id"].dump();
  // The box has no position of its own and so sits at the shelf's. Destroying the shelf later
  // takes the box with it; after one frame the box's id must answer that it was destroyed at frame
  // 1, which is a different error from the one for 999, an id never given out.
  Script(*automation, {
      {R"({"cmd": "get", "object": "Shelf/Box", "component": "Transform", "field": "position"})",
       R"({"ok": true, "value": [0, 0, 20]})"},
      {R"({"cmd": "add", "object": {"id": )" + box_id + R"(}, "component": "BoxCollider", "fields": {"size": [2, 4, 6]}})",
       R"({"ok": true})"},
      {R"({"cmd": "get", "object": {"id": )" + box_id + R"(}, "component": "BoxCollider", "field": "size"})",
       R"({"ok": true, "value": [2, 4, 6]})"},
      {R"({"cmd": "add", "object": {"id": )" + box_id + R"(}, "component": "BoxColider"})",
       R"({"ok": false, "error": "BoxColider is not a registered component class (did you mean BoxCollider"})"},
      {R"({"cmd": "add", "object": {"id": )" + box_id + R"(}, "component": "BoxCollider", "fields": {"sise": [1, 1, 1]}})",
       R"j({"ok": false, "error": "BoxCollider has no field 'sise' (did you mean size?)"})j"},
      // Renamed and moved under the runner: the id still finds it, the old path does not.
      {R"({"cmd": "set", "object": {"id": )" + box_id + R"(}, "field": "name", "value": "Crate"})", R"({"ok": true})"},
      {R"({"cmd": "find", "name": "Crate"})", R"({"ok": true, "objects": [{"id": )" + box_id + R"(, "path": "Shelf/Crate"}]})"},
      {R"({"cmd": "spawn", "template": "Objects/Cart/Cart", "parent": {"id": )" + box_id + R"(}})", R"({"ok": true})"},
      {R"({"cmd": "remove", "object": {"id": )" + box_id + R"(}, "component": "BoxCollider"})", R"({"ok": true})"},
      {R"({"cmd": "destroy", "object": {"id": )" + id + R"(}})", R"({"ok": true})"},
      {R"({"cmd": "step"})", R"({"ok": true, "frame": 1})"},
      {R"({"cmd": "get", "object": {"id": )" + box_id + R"(}, "field": "name"})",
       R"({"ok": false, "error": "object )" + box_id + R"( was destroyed at frame 1"})"},
      {R"({"cmd": "get", "object": {"id": 999}, "field": "name"})", R"j({"ok": false, "error": "no object has the id 999 (ids come from find, spawn and create)"})j"},
      {R"({"cmd": "get", "object": {"id": "1"}, "field": "name"})", R"({"ok": false})"},
      {R"({"cmd": "destroy", "object": "Player", "immediate": 1})", R"({"ok": false, "error": "\"immediate\" must be true or false"})"},
      {R"({"cmd": "remove", "object": "Player", "component": "Transform"})", R"({"ok": false})"},
      {R"({"cmd": "create", "name": ""})", R"({"ok": false, "error": "\"name\" must be a non-empty string"})"},
      {R"({"cmd": "create", "parent": {"id": 999}})", R"({"ok": false, "error": "no parent object: no object has the id 999"})"},
  });
  // The same object keeps its id in every answer, and any command takes it.
  const Json panel = Must(R"({"cmd": "find", "name": "Ready_Panel"})")["objects"][0]["id"];
  // Asking twice must give the same number, as ids would be useless if each find handed out a new
  // one.
  EXPECT_EQ(Must(R"({"cmd": "find", "name": "Ready_Panel"})")["objects"][0]["id"], panel);
  Must(R"({"cmd": "click", "object": {"id": )" + panel.dump() + "}}");
  // The state change proves that the click by id reached the real start panel, with the same
  // effect as the click by path in the steering test.
  EXPECT_EQ(RunnerField("state"), "Wait");
}

TEST_F(AutomationTest, DescribeListsFieldsWithTypesAndOperationsWithArguments) {
  const Json pm = Must(R"({"cmd": "describe", "class": "Player_Move"})")["class"];
  // Returns a copy of the field's entry, or null when the class has no such field. Indexing that
  // temporary null gives null again, so a missing field shows up as a failed comparison and not as
  // a crash.
  const auto field = [&](const std::string& name) {
    for (const Json& f : pm["fields"]) {
      if (f["name"] == name) return f;
    }
    return Json();
  };
  // The order matters as much as the names, because a set also accepts the number of a state.
  EXPECT_EQ(field("state")["values"], Json::parse(R"(["Ready", "Wait", "Run", "Hit", "Ending1", "Ending2", "Finish", "Auto"])"));
  EXPECT_EQ(field("Move_Speed")["type"], "float");
  EXPECT_EQ(field("Stage_Level")["range"], Json::parse("[-2147483648, 2147483647]"));
  bool cam_on = false;
  // Both the name and the argument list must match in the same entry: one integer, which is what
  // the calls with a missing argument and with text are refused against.
  for (const Json& m : pm["operations"]) cam_on = cam_on || (m["name"] == "Cam_On" && m["args"] == Json::parse(R"(["int"])"));
  EXPECT_TRUE(cam_on) << pm["operations"].dump();
  // A class that exists only as static operations is described like a component but marked static.
  // The other steps check that a near miss in a class, operation, field or command name comes back
  // with a suggestion.
  Script(*automation, {
      {R"({"cmd": "describe", "class": "AdsManager"})", R"({"ok": true, "class": {"class": "AdsManager", "static": true}})"},
      {R"({"cmd": "describe", "class": "Player_Mov"})", R"j({"ok": false, "error": "no class 'Player_Mov' (did you mean Player_Move?)"})j"},
      {R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "PopUp_Txt"})",
       R"j({"ok": false, "error": "Player_Move has no operation 'PopUp_Txt' (did you mean PopUp_Text?)"})j"},
      {R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move", "field": "Move_Sped"})",
       R"({"ok": false, "error": "Player_Move has no field 'Move_Sped' (did you mean Move_Speed"})"},
      {R"({"cmd": "stepp"})", R"({"ok": false, "error": "unknown command 'stepp' (did you mean step"})"},
  });
  // Every class at once: the built-in two, every registered component, the toolkit's classes.
  std::vector<std::string> names;
  const Json all = Must(R"({"cmd": "describe"})");
  for (const Json& c : all["classes"]) names.push_back(c["class"]);
  // A sample from each group, built-in, registered by the game or the widgets, and toolkit, so
  // losing a whole group from the listing is noticed.
  for (const char* n : {"GameObject", "Transform", "Player_Move", "Text", "Lumora", "Privacy", "EventTracker", "AdsManager"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  }
}

TEST_F(AutomationTest, AFailedRoutineNamesTheReferenceThatWasNotSet) {
  // A finale ground asked to raise its blocks before a runner has reached it.
  Script(*automation, {
      {R"({"cmd": "create", "name": "Ending_Ground"})", R"({"ok": true})"},
      {R"({"cmd": "add", "object": "Ending_Ground", "component": "Ending_Ground"})", R"({"ok": true})"},
      {R"({"cmd": "call", "object": "Ending_Ground", "component": "Ending_Ground", "method": "Ending_Block"})",
       R"({"ok": true})"},
      {R"({"cmd": "log"})", R"({"ok": true})"},
      {R"({"cmd": "step", "frames": 2})", R"({"ok": true})"},
  });
  const Json lines = Must(R"({"cmd": "log"})")["lines"];
  // Only the exception channel is collected, so the same words in an ordinary log line would not
  // satisfy the check.
  std::string exceptions;
  for (const Json& l : lines) {
    if (l["channel"] == "exception") exceptions += l["text"].get<std::string>() + "\n";
  }
  EXPECT_NE(exceptions.find("routine on 'Ending_Ground' failed: the reference is not set (Ending_Ground._player is not set)"),
            std::string::npos)
      << exceptions;
}

TEST_F(AutomationTest, ClocksComeWithEveryStepAndLogLinesCarryTheirFrame) {
  // The first second runs at full scale and both clocks read 1. At half scale the next sixty
  // frames add 0.5 to the game time and a whole second to the unscaled one, giving 1.5 and 2. The
  // refused scales after that must leave 0.5 in place.
  Script(*automation, {
      {R"({"cmd": "time"})", R"({"ok": true, "frame": 0, "time": 0, "unscaledTime": 0, "timeScale": 1})"},
      {R"({"cmd": "step", "frames": 60})", R"({"ok": true, "frame": 60, "time": 1, "unscaledTime": 1, "timeScale": 1})"},
      {R"({"cmd": "time", "timeScale": 0.5})", R"({"ok": true, "timeScale": 0.5})"},
      {R"({"cmd": "step", "frames": 60})", R"({"ok": true, "frame": 120, "time": 1.5, "unscaledTime": 2})"},
      {R"({"cmd": "time", "timeScale": -1})", R"({"ok": false, "error": "timeScale must be a number from 0 to 100"})"},
      {R"({"cmd": "time", "timeScale": "fast"})", R"({"ok": false})"},
  });
  // Empties the log first, so that the first line read below belongs to the save at frame 120 and
  // not to the scene's loading.
  Must(R"({"cmd": "log"})");
  Must(R"({"cmd": "call", "object": {"tag": "Player"}, "component": "Player_Move", "method": "SaveData"})");
  const Json lines = Must(R"({"cmd": "log"})")["lines"];
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["frame"], 120);
  // The stamp is the scaled game time; the unscaled clock reads 2 at this moment.
  EXPECT_NEAR(lines[0]["time"].get<double>(), 1.5, 1e-9);
}

TEST_F(AutomationTest, TheToolkitsOwnOperationsAreCalledByName) {
  // The order is part of the test. The first calls run before the toolkit has started, so TryStage
  // has to wait and a rewarded ad cannot be shown. PrepareSettings takes its status by name or by
  // number, where 3 is Authorized, the fourth of the names its error lists, and each call must
  // change the privacy values read after it. Only the 600 frames near the end let the toolkit
  // finish starting.
  Script(*automation, {
      {R"({"cmd": "call", "method": "Lumora.isInitialized"})", R"({"ok": true, "value": false})"},
      {R"({"cmd": "toolkit"})", R"({"ok": true, "toolkit": {"lumora": {"initializationStatus": "NotInitialized"},
                                   "privacy": {"HAS_ATT_CONSENT": true, "CCPA_STRING": ""}, "eventTracker": {"isReady": false}}})"},
      // Queued until analytics is ready.
      {R"({"cmd": "call", "method": "EventTracker.TryStage", "args": [7, "Stage"]})", R"({"ok": true})"},
      {R"({"cmd": "call", "method": "Lumora.PrepareSettings", "args": ["Denied"]})", R"({"ok": true})"},
      {R"({"cmd": "call", "method": "Privacy.CCPA_STRING"})", R"({"ok": true, "value": "1YYN"})"},
      {R"({"cmd": "call", "method": "Privacy.HAS_ATT_CONSENT"})", R"({"ok": true, "value": false})"},
      {R"({"cmd": "call", "method": "Lumora.PrepareSettings", "args": [3]})", R"({"ok": true})"},
      {R"({"cmd": "call", "method": "Privacy.CCPA_STRING"})", R"({"ok": true, "value": "1YNN"})"},
      {R"({"cmd": "call", "method": "Privacy.PrepareSettings", "args": ["Denied"]})",
       R"({"ok": false, "error": "the toolkit has no operation 'Privacy.PrepareSettings' (did you mean Lumora.PrepareSettings"})"},
      {R"({"cmd": "call", "method": "Lumora.PrepareSettings", "args": ["Maybe"]})",
       R"({"ok": false, "error": "Lumora.PrepareSettings: argument 1: expected one of: NotDetermined Restricted Denied Authorized"})"},
      {R"({"cmd": "call", "method": "EventTracker.TryStage", "args": [7]})", R"j({"ok": false, "error": "EventTracker.TryStage: expected 2 argument(s)"})j"},
      {R"({"cmd": "call", "method": "EventTracker.TryStage", "args": ["seven", "Stage"]})", R"({"ok": false, "error": "EventTracker.TryStage: argument 1: expected an integer"})"},
      {R"({"cmd": "call", "method": "AdsManager.IsAdTypeActive", "args": ["Video"]})", R"({"ok": false})"},
      {R"({"cmd": "call", "method": "EventTracker.LogCustomEvent", "args": ["qa", {"k": 1}]})", R"({"ok": false, "error": "EventTracker.LogCustomEvent: argument 2: the value of 'k' must be a string"})"},
      {R"({"cmd": "call", "method": "AdsManager.ShowRewarded"})", R"({"ok": true, "value": false})"},
      {R"({"cmd": "step", "frames": 600})", R"({"ok": true})"},
      {R"({"cmd": "call", "method": "Lumora.isInitialized"})", R"({"ok": true, "value": true})"},
      {R"({"cmd": "call", "method": "EventTracker.isReady"})", R"({"ok": true, "value": true})"},
  });
  // A manual start while the launch starts it itself: the toolkit's warning.
  Must(R"({"cmd": "log"})");
  // The log was emptied just before, and the toolkit is already running by now. The call is
  // accepted, and its warning must be the last line logged.
  Must(R"({"cmd": "call", "method": "Lumora.Initialize"})");
  const Json lines = Must(R"({"cmd": "log"})")["lines"];
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back()["text"].get<std::string>().find("initializeOnLaunch is true"), std::string::npos) << lines.dump();
  bool tried = false;
  const Json analytics = Must(R"({"cmd": "events", "sdk": "analytics"})");
  for (const Json& e : analytics["events"]) {
    // The stage's own start logs a Try too, so the parameter is what identifies this test's call:
    // stage 7 with the prefix "Stage" becomes "Stage 007", padded to three digits. The event name
    // is tested first, because other events need not have parameters and a const Json must not be
    // indexed by an absent key.
    tried = tried || (e.value("event", "") == "Try" && e["params"][0]["value"] == "Stage 007");
  }
  EXPECT_TRUE(tried);
}

TEST_F(AutomationTest, SdkTrafficAndTheRewardCallbackArriveAsEvents) {
  // Until the rewarded ad has loaded.
  bool ready = false;
  // Steps one second at a time and gives up after sixty, so the test neither depends on how long
  // the ad takes to load nor hangs when it never does.
  for (int i = 0; i < 60 && !ready; ++i) {
    Must(R"({"cmd": "step", "frames": 60})");
    ready = Value(R"({"cmd": "call", "method": "AdsManager.IsRewardedReady"})") == true;
  }
  ASSERT_TRUE(ready);
  // No events were taken while waiting, so this answer holds the whole mediation traffic from the
  // launch on. Each check below picks the first event of a given name out of it.
  const Json launch = Must(R"({"cmd": "events", "sdk": "mediation"})")["events"];
  const auto first = [](const Json& events, const std::string& name) {
    for (const Json& e : events) {
      if (e.value("name", "") == name) return e;
    }
    return Json();
  };
  for (const Json& e : launch) EXPECT_EQ(e["sdk"], "mediation") << e.dump();
  const Json init = first(launch, "InitializeSdk");
  EXPECT_EQ(init["kind"], "request");
  EXPECT_EQ(init["thread"], "main");
  // The mediation SDK reports on its own thread; the toolkit hands the rest to the main thread.
  const Json done = first(launch, "OnSdkInitializedEvent");
  EXPECT_EQ(done["kind"], "callback");
  EXPECT_EQ(done["thread"], "ad mediation");
  EXPECT_EQ(done["handed_to"], "main");
  // The callback is recorded on the SDK's thread and handled later on the main one. Handling may
  // fall in the same frame but never in an earlier one.
  EXPECT_GE(done["handled_frame"].get<int64_t>(), done["frame"].get<int64_t>());
  // Strictly later: the SDK must not appear to answer its initialization within the frame that
  // asked for it.
  EXPECT_GT(done["frame"].get<int64_t>(), init["frame"].get<int64_t>());
  EXPECT_FALSE(first(launch, "LoadRewardedAd").is_null());

  // True means that an ad was there and is being shown. The same call answers false in the test
  // above, where it comes before the toolkit has started.
  EXPECT_EQ(Value(R"({"cmd": "call", "method": "AdsManager.ShowRewarded"})"), true);
  bool rewarded = false;
  Json shown;
  for (int i = 0; i < 60 && !rewarded; ++i) {
    Must(R"({"cmd": "step", "frames": 60})");
    // Every call takes the events away, so the show request has to be kept in `shown` as soon as
    // it passes; by the round in which the reward arrives it would no longer be in the answer.
    const Json events = Must(R"({"cmd": "events"})");
    for (const Json& e : events["events"]) {
      if (e.value("name", "") == "ShowRewardedAd") shown = e;
      // The reward callback handed to the toolkit is the automation interface's own, which is why
      // the event's source is automation and not an SDK.
      rewarded = rewarded || (e["source"] == "automation" && e["event"] == "AdsManager.ShowRewarded reward");
    }
  }
  EXPECT_TRUE(rewarded);
  EXPECT_EQ(shown["kind"], "request") << shown.dump();
}

// ---- the binary ----

TEST(AutomateCommand, AnswersEachLineOnThePipeAndEndsAtQuit) {
  // Declared before the child so that it is destroyed after it. The program has then ended, or
  // been killed by Child's destructor, before its data folder is deleted.
  ScratchDir dir;
  Child child;
  ASSERT_TRUE(child.Start({"automate", "--data-dir", (dir.path() / "data").string(), "--seed", "3"}));
  Json a = child.Ask(R"({"cmd": "step", "frames": 2})");
  // Ask gives null when no line arrives within its timeout or the program has ended. Stopping here
  // keeps the remaining questions from each failing in turn.
  ASSERT_TRUE(a.is_object()) << "no answer";
  EXPECT_EQ(a["frame"], 2);
  EXPECT_TRUE(child.Ask(R"({"cmd": "click", "path": "Canvas/Base_UI_Panel/Ready_Panel"})")["ok"].get<bool>());
  EXPECT_TRUE(child.Ask(R"({"cmd": "pointer", "action": "down", "x": 540, "y": 600})")["ok"].get<bool>());
  // The answer is not checked, but it has to be read. Ask pairs one answer line with each command,
  // and an unread one would be taken for the reply to the next.
  child.Ask(R"({"cmd": "step"})");
  child.Ask(R"({"cmd": "pointer", "action": "move", "x": 600, "y": 600})");
  child.Ask(R"({"cmd": "step", "frames": 60})");
  const Json p = child.Ask(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Transform", "field": "position"})");
  ASSERT_TRUE(p.value("ok", false)) << p.dump();
  // The same drag as in the in-process steering test, here checked against absolute values because
  // the runner of a new game starts at zero on both axes.
  EXPECT_NEAR(p["value"][0].get<double>(), 3.0, 1e-4);
  EXPECT_NEAR(p["value"][2].get<double>(), 10.0, 1e-3);
  // A broken line is answered and the next one still is.
  const Json bad = child.Ask("{not json");
  EXPECT_FALSE(bad.value("ok", true));
  EXPECT_EQ(child.Ask(R"({"cmd": "get", "object": {"tag": "Player"}, "component": "Player_Move", "field": "state"})")["value"],
            "Run");
  EXPECT_TRUE(child.Ask(R"({"cmd": "quit"})")["ok"].get<bool>());
  // The broken line above was a failed command, yet the program ends with 0. The exit code says
  // how the session ended and not whether every command succeeded.
  EXPECT_EQ(child.Wait(), 0);
  // The saved progress went where it was told.
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "prefs.db"));
}

TEST(AutomateCommand, EndOfInputEndsItCleanly) {
  ScratchDir dir;
  Child child;
  ASSERT_TRUE(child.Start({"automate", "--data-dir", dir.path().string()}));
  // Waiting for this answer shows that the program was up and serving commands before its input is
  // closed. An empty data folder must give the first launch's stage 1.
  EXPECT_EQ(child.Ask(R"({"cmd": "prefs"})")["prefs"]["Stage_Level"], 1);
  // Closing the pipe without a quit must end the program normally, with the same exit code as
  // quit.
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);
}

TEST(AutomateCommand, StartsFromASavedStateGivenInAFile) {
  ScratchDir dir;
  const fs::path saved = dir.path() / "saved.json";
  // Money is written as a typed value because a bare 120 would be stored as an integer. The stream
  // is a temporary, so the file is flushed and closed at the end of this statement, before any
  // program opens it.
  std::ofstream(saved) << R"({"Stage_Level": 5, "Money": {"float": 120}, "Old": "gone?"})";
  {
    // What was saved before is replaced, not merged.
    Child first;
    // Uses the same data folder as the second program below. It is waited for first, so its
    // progress is on disk and the two never run on that folder together.
    ASSERT_TRUE(first.Start({"automate", "--data-dir", (dir.path() / "data").string()}));
    first.Ask(R"({"cmd": "prefs", "set": {"Stale": 1}})");
    first.CloseInput();
    EXPECT_EQ(first.Wait(), 0);
  }
  Child child;
  ASSERT_TRUE(child.Start({"automate", "--data-dir", (dir.path() / "data").string(), "--prefs", saved.string()}));
  const Json prefs = child.Ask(R"({"cmd": "prefs"})")["prefs"];
  EXPECT_EQ(prefs["Stage_Level"], 5) << prefs.dump();
  EXPECT_EQ(prefs["Money"], 120.0);
  // Stale was saved by the first program and is not in the file, so its absence shows that the
  // file replaced the store as a whole.
  EXPECT_FALSE(prefs.contains("Stale")) << prefs.dump();
  EXPECT_EQ(child.Ask(R"({"cmd": "get", "object": "Canvas/InGame_Panel/Level_Text", "component": "Text", "field": "text"})")["value"],
            "Level : 5");
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);

  // A file that is not a saved state stops the program before the scene, with a usage exit.
  const char* bad[] = {R"({"Money": [1]})", "not json", R"({"A": 1, "A": 2})", "[1, 2]"};
  for (const char* text : bad) {
    // Opening the file for writing empties it, so each text is tried alone: a list as a value, no
    // JSON at all, a repeated key, and a list where an object is needed.
    std::ofstream(saved) << text;
    Child refused;
    ASSERT_TRUE(refused.Start({"automate", "--data-dir", (dir.path() / "data").string(), "--prefs", saved.string()}));
    // Wait closes the program's input, but that alone would end it with 0, as the test above
    // shows. An exit of 2 can therefore only come from the refused file.
    EXPECT_EQ(refused.Wait(), 2) << text;
  }
  Child missing;
  // A path that does not exist must end the same way, and not fall back to the progress already in
  // the data folder.
  ASSERT_TRUE(missing.Start({"automate", "--data-dir", (dir.path() / "data").string(), "--prefs", (dir.path() / "nope.json").string()}));
  EXPECT_EQ(missing.Wait(), 2);
}

// The worked test in docs/automation.md, run exactly as the document gives it.
TEST(AutomateCommand, TheDocumentsPythonTestPasses) {
  // The documentation folder is found next to the assets folder, so this test depends on the
  // layout of the source tree and not on the directory it is started from.
  std::ifstream doc(fs::path(AR_TEST_ASSETS) / ".." / "docs" / "automation.md");
  ASSERT_TRUE(doc) << "docs/automation.md";
  std::stringstream text;
  text << doc.rdbuf();
  const std::string md = text.str();
  // The heading is located first, and the script is the first Python block after it. Renaming the
  // heading or putting another Python block ahead of the test changes what runs here.
  const size_t section = md.find("## A complete test in Python");
  ASSERT_NE(section, std::string::npos);
  const std::string open = "```python\n";
  const size_t start = md.find(open, section);
  ASSERT_NE(start, std::string::npos);
  // The search starts behind the opening fence, which would otherwise be found as its own end and
  // leave an empty script.
  const size_t end = md.find("```", start + open.size());
  ASSERT_NE(end, std::string::npos);
  ScratchDir dir;
  const fs::path script = dir.path() / "test_cart.py";
  // The temporary stream is closed at the end of this statement, so the whole script is on disk
  // before the fork below.
  std::ofstream(script) << md.substr(start + open.size(), end - start - open.size());

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set in the child alone, so the test process keeps its own environment. The script reads the
    // path of the built binary from this variable.
    setenv("AISLE_RUSH", AR_TEST_BINARY, 1);
    execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
    // Reached only when python3 could not be started. Leaving through _exit keeps the forked copy
    // from running the test program's exit handlers and flushing its buffered output a second
    // time.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 127 is the code used above for a failed start, so a missing interpreter is reported as such
  // and not as a failure of the documented test.
  EXPECT_NE(WEXITSTATUS(status), 127) << "python3 is not installed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace app_test
