// Reading JSON that comes from outside the program: assets, settings, simulation files, records,
// automation lines. Every reader goes through here, so each refuses the same things the same way:
// - nesting deeper than kMaxJsonDepth. Whatever walks a document later (a copy, a dump, the
//   template compiler) recurses once per level, and a hostile file must not run it off the stack;
// - an object that names one key twice, which a plain parse would settle silently by keeping one.
// The parse itself never recurses (nlohmann-json's event interface).
// Depends on: nlohmann-json, math.h. Any thread; no state.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/math.h"

namespace ar {

// The deepest authored asset nests under 20 levels; an object hierarchy at the template
// compiler's own limit (64 objects) with its components and fields stays well inside this.
inline constexpr int kMaxJsonDepth = 200;

struct JsonReadError {
  enum class Kind { Syntax, TooDeep, DuplicateKey };
  Kind kind = Kind::Syntax;
  // JSON pointer of the value at fault; "" for a syntax error (the reason gives line and column).
  std::string pointer;
  std::string reason;
  // "<pointer>: <reason>", or the reason alone when there is no pointer.
  std::string ToString() const;
};

// `base` followed by the pointer segment of `key` ("~" written "~0", "/" written "~1").
std::string JsonPointerAt(std::string_view base, std::string_view key);

// Parses all of `text` (nothing but white space may follow the value) into `out`. On failure
// returns false, fills `error` and leaves `out` unspecified.
bool ReadJson(std::string_view text, nlohmann::json& out, JsonReadError& error);
bool ReadJson(std::string_view text, nlohmann::ordered_json& out, JsonReadError& error);

// An array of three numbers into `out`; false for anything else (`out` may be partly written).
bool ReadVec3(const nlohmann::json& j, Vec3& out);

}  // namespace ar
