// Automation's records and the toolkit: the log lines, the events of the SDKs and the toolkit,
// and the toolkit's class-wide operations.
#include <algorithm>
#include <vector>

#include "app/automation.h"
#include "app/automation_internal.h"
#include "app/sdk_activity.h"
#include "app/toolkit_calls.h"

namespace ar::app {

using namespace automation_detail;

// Hands over the buffered lines and leaves the buffer empty, so a line is reported by one call
// only.
Json Automation::LogLines() {
  std::deque<StampedLine> taken;
  {
    std::lock_guard lock(lines_mutex_);
    // The swap is all that happens under the lock; the JSON is built afterwards from the private
    // copy.
    taken.swap(lines_);
  }
  Json lines = Json::array();
  for (const auto& l : taken) {
    lines.push_back(Json{{"channel", LogChannelName(l.line.channel)}, {"text", l.line.text}, {"frame", l.frame},
                         {"time", l.time}});
  }
  return Json{{"ok", true}, {"lines", lines}};
}

// An unknown name, a bad argument list, a std::exception and an error text from the operation all
// come back as a Fail result.
Json Automation::CallToolkit(const std::string& method, const Json& args) {
  const ToolkitCall* op = FindToolkitCall(method);
  if (!op) {
    std::vector<std::string> names;
    for (const ToolkitCall& c : ToolkitCalls()) names.push_back(c.name);
    // The same operation on another class first ("Privacy.PrepareSettings" is Lumora's), then
    // names near the whole.
    const std::string op_name = method.substr(method.find('.') + 1);
    std::vector<std::string> near;
    for (const std::string& n : names) {
      // A name without a dot is compared whole, since npos + 1 wraps to 0.
      if (n.substr(n.find('.') + 1) == op_name) near.push_back(n);
    }
    for (std::string& n : NearNames(method, names)) {
      if (std::find(near.begin(), near.end(), n) == near.end()) near.push_back(std::move(n));
    }
    std::string error = "the toolkit has no operation '" + method + "'";
    if (near.empty()) return Fail(error + NearOrAll(method, names));
    error += " (did you mean ";
    // Operation matches were added first, so they take the five places first: four of them leave
    // room for one similar name.
    for (size_t i = 0; i < near.size() && i < 5; ++i) error += (i ? ", " : "") + near[i];
    return Fail(error + "?)");
  }
  if (!args.is_array()) return Fail("\"args\" must be a list");
  if (args.size() != op->args.size()) {
    return Fail(method + ": expected " + std::to_string(op->args.size()) + " argument(s)");
  }
  std::string error;
  Json result;
  try {
    // Events emitted before the operation fails stay in emitted_ and are still reported.
    result = op->run(args, [this](const std::string& what) { Emit(what); }, error);
  } catch (const std::exception& e) {
    log_.Exception(method + ": " + e.what());
    return Fail(method + " failed: " + e.what());
  }
  if (!error.empty()) return Fail(method + ": " + error);
  return Json{{"ok", true}, {"value", result}};
}

void Automation::Emit(const std::string& what) {
  emitted_.push_back(Json{{"source", "automation"},
                          {"event", what},
                          {"frame", world_.time().frameCount()},
                          {"time", world_.time().time()}});
}

Json Automation::Events(const Json& cmd) {
  if (!hooks_.take_events) return Fail("events are not available here");
  std::string sdk;
  if (cmd.contains("sdk")) {
    // Checked before anything is taken, so a bad request loses no events.
    if (!cmd["sdk"].is_string()) return Fail("\"sdk\" must be a string");
    sdk = cmd["sdk"].get<std::string>();
  }
  Json all = hooks_.take_events();
  for (Json& r : activity_->Take()) all.push_back(std::move(r));
  for (Json& r : emitted_) all.push_back(std::move(r));
  // Cleared whatever the filter is: records that do not match "sdk" are not offered again by a
  // later call.
  emitted_.clear();
  // Stable, so equal times keep the order of gathering: the hook's events, then the activity's,
  // then Emit's. A record without a time counts as 0.
  std::stable_sort(all.begin(), all.end(),
                   [](const Json& a, const Json& b) { return a.value("time", 0.0) < b.value("time", 0.0); });
  if (sdk.empty()) return Json{{"ok", true}, {"events", all}};
  // One SDK: its traffic, and for analytics and attribution their records too.
  Json some = Json::array();
  for (Json& e : all) {
    // Either key may match, so "automation" selects the records Emit made, which carry only a
    // source.
    if (e.value("sdk", "") == sdk || e.value("source", "") == sdk) some.push_back(std::move(e));
  }
  return Json{{"ok", true}, {"events", some}};
}

}  // namespace ar::app
