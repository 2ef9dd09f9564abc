// The toolkit's class-wide operations by name, for the automation interface's `call` without an
// object ("Lumora.Initialize", "AdsManager.ShowRewarded", "EventTracker.TryStage"...), and the
// toolkit's state in one answer (`toolkit`). The table is the list docs/automation.md shows.
//
//   std::string error;
//   const ToolkitCall* op = FindToolkitCall("EventTracker.TryStage");
//   Json result = op->run(Json::array({7, "Stage"}), emit, error);
//
// A callback an operation takes (the reward of ShowRewarded) is handed `emit`, which turns it into
// an event of the interface when it runs. Depends on: the toolkit. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/reflect.h"

namespace ar::app {

struct ToolkitCall {
  std::string name;  // "Class.Operation"
  std::vector<std::string> args;  // the arguments' types, as `describe` names them
  // A callback the operation was given has run: its name, e.g. "AdsManager.ShowRewarded reward".
  using Emit = std::function<void(const std::string& what)>;
  std::function<Json(const Json& args, const Emit& emit, std::string& error)> run;
};

const std::vector<ToolkitCall>& ToolkitCalls();
const ToolkitCall* FindToolkitCall(std::string_view name);
// "Lumora", "Privacy", "EventTracker", "AdsManager", "Review": the classes the table covers.
std::vector<std::string> ToolkitClasses();
// Every operation of one class, described as `describe` answers a component class; null when
// the class has none.
Json DescribeToolkitClass(std::string_view cls);

// Start-up status, consent values, analytics readiness, ad formats and their readiness.
Json ToolkitState();

}  // namespace ar::app
