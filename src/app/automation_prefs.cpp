// Automation's saved preferences: the prefs command and the typed values it and the command line
// write in one batch.
#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <variant>
#include <vector>

#include "app/automation.h"
#include "app/automation_internal.h"
#include "engine/json_read.h"

namespace ar::app {

using namespace automation_detail;

namespace {

// One typed preference value: a whole number is an int, a number with a point a float, text a
// string; {"int": n}, {"float": x} or {"string": s} says the type outright (Money is a float even
// when it is 100).
std::string ReadPrefValue(const std::string& key, const Json& j, Prefs::Value& out) {
  const std::string where = "'" + key + "': ";
  const Json* v = &j;
  std::string type;
  if (j.is_object()) {
    if (j.size() != 1 || (j.begin().key() != "int" && j.begin().key() != "float" && j.begin().key() != "string")) {
      return where + "a typed value is {\"int\": n}, {\"float\": x} or {\"string\": s}";
    }
    type = j.begin().key();
    v = &j.begin().value();
  } else if (j.is_number_integer()) {
    type = "int";
  } else if (j.is_number_float()) {
    type = "float";
  } else if (j.is_string()) {
    type = "string";
  } else {
    return where + "expected a number, a string or a typed value such as {\"float\": 100}";
  }
  if (type == "string") {
    if (!v->is_string()) return where + "expected a string";
    out = v->get<std::string>();
  } else if (type == "int") {
    const bool whole = v->is_number_integer() || (v->is_number_float() && v->get<double>() == std::trunc(v->get<double>()));
    if (!whole || !(v->get<double>() >= INT32_MIN && v->get<double>() <= INT32_MAX)) {
      return where + "expected an integer from -2147483648 to 2147483647";
    }
    out = static_cast<int32_t>(v->get<int64_t>());
  } else {
    if (!v->is_number() || !(std::fabs(v->get<double>()) <= FLT_MAX)) return where + "expected a number a float can hold";
    out = v->get<float>();
  }
  return "";
}

}  // namespace

namespace {

using PrefValues = std::vector<std::pair<std::string, Prefs::Value>>;

// The typed values of a JSON object of key: value; "" or what is wrong.
std::string ReadPrefs(const Json& keys, PrefValues& out) {
  if (!keys.is_object()) return "the keys must be a JSON object of key: value";
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (it.key().empty()) return "a key must not be empty";
    Prefs::Value v;
    if (std::string e = ReadPrefValue(it.key(), it.value(), v); !e.empty()) return e;
    out.emplace_back(it.key(), std::move(v));
  }
  return "";
}

// Clears (when asked), deletes, then sets, all in one batch: all of it lands or none of it.
std::string WritePrefs(Prefs& prefs, bool clear, const std::vector<std::string>& deletes, const PrefValues& values) {
  Prefs::Batch batch(prefs);
  if (clear) prefs.DeleteAll();
  for (const std::string& key : deletes) prefs.DeleteKey(key);
  for (const auto& [key, v] : values) {
    if (const auto* i = std::get_if<int32_t>(&v)) prefs.SetInt(key, *i);
    else if (const auto* f = std::get_if<float>(&v)) prefs.SetFloat(key, *f);
    else prefs.SetString(key, std::get<std::string>(v));
  }
  if (!batch.Commit()) return "the saved preferences could not be written (the log says why)";
  return "";
}

}  // namespace

std::string Automation::ApplyPrefs(Prefs& prefs, const Json& keys, bool replace_all) {
  PrefValues values;
  if (std::string e = ReadPrefs(keys, values); !e.empty()) return e;
  return WritePrefs(prefs, replace_all, {}, values);
}

std::string Automation::LoadPrefsFile(Prefs& prefs, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read";
  std::ostringstream text;
  text << in.rdbuf();
  Json keys;
  JsonReadError bad;
  if (!ReadJson(text.str(), keys, bad)) return path + ": " + bad.ToString();
  if (std::string e = ApplyPrefs(prefs, keys, true); !e.empty()) return path + ": " + e;
  return "";
}

Json Automation::PrefsCommand(const Json& cmd) {
  for (const char* flag : {"clear", "writes", "reload"}) {
    if (cmd.contains(flag) && !cmd[flag].is_boolean()) return Fail(std::string("\"") + flag + "\" must be true or false");
  }
  if (cmd.contains("delete")) {
    const Json& d = cmd["delete"];
    if (!d.is_array()) return Fail("\"delete\" must be a list of keys");
    for (const Json& k : d) {
      if (!k.is_string()) return Fail("\"delete\" must be a list of keys");
    }
  }
  if (cmd.contains("set") && !cmd["set"].is_object()) return Fail("\"set\" must be an object of key: value");
  // Every value is checked before anything is written, so a bad one changes nothing.
  PrefValues values;
  if (cmd.contains("set")) {
    if (std::string e = ReadPrefs(cmd["set"], values); !e.empty()) return Fail("prefs: " + e);
  }
  std::vector<std::string> deletes;
  if (cmd.contains("delete")) {
    for (const Json& k : cmd["delete"]) deletes.push_back(k.get<std::string>());
  }
  if (std::string e = WritePrefs(prefs_, cmd.value("clear", false), deletes, values); !e.empty()) {
    return Fail("prefs: " + e);
  }
  Json answer{{"ok", true}};
  if (cmd.value("reload", false)) {
    const Json reloaded = Reload();
    if (!reloaded.value("ok", false)) return reloaded;
    answer["scene"] = reloaded["scene"];
  }
  Json out = Json::object();
  for (const auto& e : prefs_.All()) {
    std::visit([&](const auto& v) { out[e.key] = v; }, e.value);
  }
  answer["prefs"] = out;
  if (cmd.value("writes", false)) {
    Json writes = Json::array();
    for (const PrefWrite& w : writes_) {
      Json j{{"frame", w.frame}};
      if (w.key.empty() && !w.value) {
        j["cleared"] = true;
      } else {
        j["key"] = w.key;
        if (w.value) {
          j["type"] = PrefTypeName(static_cast<PrefType>(w.value->index()));
          std::visit([&](const auto& v) { j["value"] = v; }, *w.value);
        } else {
          j["deleted"] = true;
        }
      }
      writes.push_back(std::move(j));
    }
    answer["writes"] = std::move(writes);
  }
  return answer;
}

}  // namespace ar::app
