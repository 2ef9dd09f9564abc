// Automation commands of the clock and the input: step, time, pointer, key and click.
#include "app/automation.h"
#include "app/automation_internal.h"

namespace ar::app {

using namespace automation_detail;

// Everything is checked before the first frame runs, so a refused step leaves the game where it
// was. A missing "frames" means 1, and 0 is accepted: {"frames": 0, "dt": 0.02} sets the clock's
// delta, runs nothing and just reports the clocks.
Json Automation::Step(const Json& cmd) {
  int64_t frames = 1;
  if (cmd.contains("frames")) {
    // A number written with a point, such as 10.0, parses as a float and is refused here even
    // though its value is whole.
    if (!cmd["frames"].is_number_integer()) return Fail("frames must be a whole number");
    frames = cmd["frames"].get<int64_t>();
    // A step answers only when its frames have run, and nothing can interrupt it: the cap keeps a
    // slip of the finger from hanging the caller for hours. Longer runs take several steps.
    if (frames < 0 || frames > kMaxStepFrames) {
      return Fail("frames must be between 0 and " + std::to_string(kMaxStepFrames) + " (send more steps for longer)");
    }
  }
  if (cmd.contains("dt")) {
    if (!cmd["dt"].is_number()) return Fail("dt must be a number of seconds");
    const double dt = cmd["dt"].get<double>();
    // The test is written as a negated range so that NaN, which fails every comparison, is refused
    // too.
    if (!(dt > 0 && dt <= 1)) return Fail("dt must be in (0, 1] seconds");
    // Set before the loop so that this step's own frames use it. Nothing here puts the old delta
    // back afterwards.
    clock_.SetDelta(dt);
  }
  for (int64_t i = 0; i < frames; ++i) world_.Frame();
  return Clocks();
}

Json Automation::Clocks() {
  const ar::Time& t = world_.time();
  return Json{{"ok", true},
              {"frame", t.frameCount()},
              {"time", t.time()},
              {"unscaledTime", t.realtimeSinceStartup()},
              {"timeScale", t.timeScale()},
              {"dt", clock_.delta()}};
}

// Without "timeScale" this changes nothing and only reports the clocks. Zero is a legal scale.
Json Automation::TimeCommand(const Json& cmd) {
  if (cmd.contains("timeScale")) {
    const Json& v = cmd["timeScale"];
    if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= 100)) {
      return Fail("timeScale must be a number from 0 to 100");
    }
    world_.time().SetTimeScale(v.get<float>());
  }
  return Clocks();
}

// "down" and "move" need both coordinates, while "up" may leave out either. A missing one comes
// from the last pointer command: after a down at (100, 200), a bare up is released at (100, 200),
// and an up with only x = 150 at (150, 200).
Json Automation::Pointer(const Json& cmd) {
  const std::string action = String(cmd, "action");
  if (action != "down" && action != "move" && action != "up") return Fail("pointer action must be down, move or up");
  const bool has_x = cmd.contains("x"), has_y = cmd.contains("y");
  if ((has_x && !cmd["x"].is_number()) || (has_y && !cmd["y"].is_number())) {
    return Fail("pointer x and y are numbers (reference pixels)");
  }
  if (action != "up" && (!has_x || !has_y)) return Fail("pointer " + action + " needs x and y");
  Vec2 p = last_pointer_;
  if (has_x) p.x = cmd["x"].get<float>();
  if (has_y) p.y = cmd["y"].get<float>();
  last_pointer_ = p;
  if (action == "down") input_.PointerDown(p);
  else if (action == "move") input_.PointerMove(p);
  else input_.PointerUp(p);
  return Ok();
}

Json Automation::KeyCommand(const Json& cmd) {
  const std::string action = String(cmd, "action");
  const std::string name = String(cmd, "key");
  const Key key = KeyFromName(name);
  // The key is checked before the action, so a command with both wrong reports the key.
  if (key == Key::None) return Fail("unknown key '" + name + "'");
  if (action == "down") input_.KeyDown(key);
  else if (action == "up") input_.KeyUp(key);
  else return Fail("key action must be down or up");
  return Ok();
}

// A given "path" wins, and "object" is looked at only without one. The hook knows elements by path
// alone, so an object addressed by tag or id is found first and turned back into its path.
Json Automation::Click(const Json& cmd) {
  if (!hooks_.click) return Fail("clicking is not available here");
  std::string path = String(cmd, "path");
  if (path.empty() && cmd.contains("object")) {
    std::string error;
    GameObject* g = FindTarget(cmd, error);
    if (!g) return Fail(error);
    path = PathOf(*g);
  }
  if (path.empty()) return Fail("click needs the \"path\" (or \"object\") of an interface element");
  std::string error;
  // The hook may refuse without giving a reason; the answer then names the path so that the error
  // is never empty.
  if (!hooks_.click(world_, path, error)) return Fail(error.empty() ? "cannot click '" + path + "'" : error);
  return Ok();
}

}  // namespace ar::app
