// What the automation interface's files share beneath automation.h: the answers, and how a
// command's object and text arguments are read. The command families live apart: the session and
// the dispatch in automation.cpp, the clock and input in automation_input.cpp, objects, fields
// and classes in automation_objects.cpp, saved preferences in automation_prefs.cpp, the log, the
// events and the toolkit in automation_records.cpp.
// Only src/app/automation*.cpp include it. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/automation.h"

namespace ar::app::automation_detail {

inline Json Fail(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }
inline Json Ok() { return Json{{"ok", true}}; }

// An object by the path the answers give (detail::PathOf: names from a root, '/' between): a
// path walks down from a root, active or not; a single name is a root of that name first (the
// camera rigs sit inactive at the root), then any active object so named.
GameObject* Resolve(World& world, std::string_view path);

std::string PathOf(const GameObject& g);

// The string at `key`, or "" when it is missing (Dispatch has refused any that is not a string).
std::string String(const Json& cmd, const char* key);

// " (did you mean ...?)" for near names, else " (there are: ...)" listing them all.
std::string NearOrAll(std::string_view wanted, const std::vector<std::string>& names);

}  // namespace ar::app::automation_detail
