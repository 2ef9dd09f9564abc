// A record's codec: bytes, saved preferences, input events and commands as its lines hold them;
// and the build identity and the state checksum a replay compares.
#include <stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <system_error>

#include "app/recording.h"
#include "app/recording_internal.h"
#include "engine/file_read.h"
#include "engine/object.h"
#include "engine/prefs.h"
#include "engine/world.h"
#include "game/Player_Move.h"

namespace ar::app {

namespace fs = std::filesystem;

namespace {

// The program's version string. Raise the number whenever a change makes old records replay
// differently; the compiler and the build flavour are part of it because float results may move
// between them.
constexpr const char* kProgramVersion = "aisle-rush 1.0";
#ifdef NDEBUG
constexpr const char* kFlavour = "release";
#else
constexpr const char* kFlavour = "debug";
#endif

// Folds n bytes into h, xor first and then multiply, as FNV-1a does; the product wraps at 64 bits.
// Because the running hash is passed in, hashing two pieces in turn gives the same result as
// hashing them joined, so CurrentIdentity has to mark the boundaries between paths and contents
// itself.
uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}
constexpr uint64_t kFnvBasis = 14695981039346656037ull;

std::string Hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Nine significant digits tell any two different finite floats apart, so equal text means equal
// floats. A double is rounded: 1.0/3 becomes 0.333333333.
std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

}  // namespace

namespace recording_detail {

std::string ToHex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The loop variable is unsigned so that a byte of 0x80 or more cannot become a negative index;
  // 0xe9 gives "e9".
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// Accepts just what ToHex writes: an even number of lower-case digits. On a bad digit `out` keeps
// the bytes decoded so far, so callers must look at the result before using it. "4a" gives 4 * 16
// + 10 = 74, the letter J.
bool FromHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2) return false;
  out.clear();
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int a = nib(hex[i]), b = nib(hex[i + 1]);
    if (a < 0 || b < 0) return false;
    out.push_back(static_cast<char>(a * 16 + b));
  }
  return true;
}

// Bytes from space to tilde count as plain; one of 0x80 or more fails the test whether char is
// signed or not. The letter a and a newline are stored as {"hex": "610a"}. The JSON type, string
// or object, tells DecodeBytes which form it has, so plain text that looks like hex digits is not
// mistaken for it.
Json EncodeBytes(const std::string& s) {
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
  return plain ? Json(s) : Json{{"hex", ToHex(s)}};
}
bool DecodeBytes(const Json& j, std::string& out) {
  if (j.is_string()) {
    out = j.get<std::string>();
    return true;
  }
  return j.is_object() && j.contains("hex") && j["hex"].is_string() && FromHex(j["hex"].get<std::string>(), out);
}

// The type name is part of each entry because JSON numbers compare by value: without it an Int 1
// and a Float 1.0 would count as equal in Replay::Finish, and PrepareDataDir could not tell which
// setter to call.
Json PrefsSnapshot(const Prefs& prefs) {
  Json out = Json::array();
  for (const Prefs::Entry& e : prefs.All()) {
    Json value;
    switch (e.Type()) {
      case PrefType::Int: value = std::get<int32_t>(e.value); break;
      case PrefType::Float: value = std::get<float>(e.value); break;
      case PrefType::String: value = EncodeBytes(std::get<std::string>(e.value)); break;
    }
    out.push_back(Json::array({EncodeBytes(e.key), PrefTypeName(e.Type()), value}));
  }
  return out;
}

// Reads e[0] and e[2] without checks, so the snapshot has to come from PrefsSnapshot or have
// passed PrefEntryShape. A value stored as hex is printed in its JSON form, whereas a key is
// decoded.
std::string PrefsText(const Json& snapshot) {
  std::string out;
  for (const Json& e : snapshot) {
    std::string key;
    DecodeBytes(e[0], key);
    if (!out.empty()) out += ' ';
    out += key + "=" + (e[2].is_string() ? e[2].get<std::string>() : e[2].dump());
  }
  return out.empty() ? "(none)" : out;
}

namespace {

// These words are the file format: DecodeEvent compares against the same literals, so a new or
// renamed kind has to change in both places.
const char* KindName(InputEvent::Kind k) {
  switch (k) {
    case InputEvent::Kind::PointerDown: return "down";
    case InputEvent::Kind::PointerMove: return "move";
    case InputEvent::Kind::PointerUp: return "up";
    case InputEvent::Kind::KeyDown: return "key";
    case InputEvent::Kind::KeyUp: return "keyup";
    case InputEvent::Kind::Text: return "text";
  }
  return "?";
}

}  // namespace

Json EncodeEvent(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::PointerDown:
    case InputEvent::Kind::PointerMove:
    case InputEvent::Kind::PointerUp:
      return Json::array({KindName(e.kind), e.position.x, e.position.y});
    case InputEvent::Kind::KeyDown:
    case InputEvent::Kind::KeyUp:
      return Json::array({KindName(e.kind), KeyName(e.key)});
    case InputEvent::Kind::Text:
      return Json::array({KindName(e.kind), EncodeBytes(e.text)});
  }
  return Json::array();
}

bool FloatNumber(const Json& j) { return j.is_number() && std::abs(j.get<double>()) <= FLT_MAX; }
bool Int32Number(const Json& j) {
  return j.is_number_integer() && j >= std::numeric_limits<int32_t>::min() && j <= std::numeric_limits<int32_t>::max();
}

// Checks the key and that a type name is present, not that the value fits the type; PrepareDataDir
// does that when it picks the setter.
bool PrefEntryShape(const Json& e) {
  std::string key;
  return e.is_array() && e.size() == 3 && DecodeBytes(e[0], key) && e[1].is_string();
}

bool DecodeEvent(const Json& j, InputEvent& e, std::string& why) {
  if (!j.is_array() || j.empty() || !j[0].is_string()) {
    why = "an input event is not [kind, ...]";
    return false;
  }
  const std::string kind = j[0].get<std::string>();
  auto pointer = [&](InputEvent::Kind k) {
    if (j.size() != 3 || !FloatNumber(j[1]) || !FloatNumber(j[2])) {
      why = "a " + kind + " event needs [\"" + kind + "\", x, y]";
      return false;
    }
    e = InputEvent{k, Vec2(j[1].get<float>(), j[2].get<float>())};
    return true;
  };
  if (kind == "down") return pointer(InputEvent::Kind::PointerDown);
  if (kind == "move") return pointer(InputEvent::Kind::PointerMove);
  if (kind == "up") return pointer(InputEvent::Kind::PointerUp);
  if (kind == "key" || kind == "keyup") {
    // Key::None stands for each failure here: a wrong length, a name that is not a string, or one
    // that KeyFromName turns into None.
    const Key k = j.size() == 2 && j[1].is_string() ? KeyFromName(j[1].get<std::string>()) : Key::None;
    if (k == Key::None) {
      why = "a key event names no known key";
      return false;
    }
    e = InputEvent{kind == "key" ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp, {}, k};
    return true;
  }
  if (kind == "text") {
    std::string text;
    if (j.size() != 2 || !DecodeBytes(j[1], text)) {
      why = "a text event needs [\"text\", \"...\"]";
      return false;
    }
    e = InputEvent{InputEvent::Kind::Text, {}, Key::None, std::move(text)};
    return true;
  }
  why = "unknown input event '" + kind + "'";
  return false;
}

Json EncodeCommand(const RecordCommand& c) {
  switch (c.kind) {
    case RecordCommand::Kind::Load: return Json{{"load", c.scene}};
    case RecordCommand::Kind::Stage: return Json{{"stage", c.value}};
    case RecordCommand::Kind::Focus: return Json{{"focus", c.value != 0}};
    case RecordCommand::Kind::Pause: return Json{{"pause", c.value != 0}};
    case RecordCommand::Kind::Screen: return Json{{"screen", Json::array({c.size.x, c.size.y})}};
  }
  return Json::object();
}

// With exactly one key per command, the order of these tests and of the branches in Replay::Apply
// does not matter. Apply reads the values without checks, so a new kind has to be added here,
// there and in EncodeCommand.
bool ValidCommand(const Json& c) {
  if (!c.is_object() || c.size() != 1) return false;
  if (c.contains("load")) return c["load"].is_string();
  if (c.contains("stage")) return Int32Number(c["stage"]);
  if (c.contains("focus")) return c["focus"].is_boolean();
  if (c.contains("pause")) return c["pause"].is_boolean();
  if (c.contains("screen")) {
    const Json& s = c["screen"];
    return s.is_array() && s.size() == 2 && FloatNumber(s[0]) && FloatNumber(s[1]);
  }
  return false;
}

// An indent of -1 keeps the text on one line, and `replace` substitutes bytes that are not valid
// UTF-8 where the default would throw.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace recording_detail

using namespace recording_detail;

// ---- identity and checksums ----

// Not cached: the assets are a few megabytes, read once per record or replay, and a process that
// changes them (the stage builder, a test) must not be told the old hash.
RecordIdentity CurrentIdentity(const fs::path& assets_dir) {
  RecordIdentity id;
  id.program = std::string(kProgramVersion) + " (" + kFlavour + ", " + __VERSION__ + ")";
  id.program_hash = Hex64(Fnv(kFnvBasis, id.program.data(), id.program.size()));
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(assets_dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Directory iteration order is unspecified and the hash depends on order, so without the sort
  // the same assets could give two different hashes.
  std::sort(files.begin(), files.end());
  uint64_t h = kFnvBasis;
  std::string bytes;
  for (const fs::path& f : files) {
    const std::string rel = fs::relative(f, assets_dir, ec).generic_string();
    // The + 1 takes in the path's terminating null as a separator. Without it a file "a" holding
    // "bc" and a file "ab" holding "c" would feed the same bytes to the hash. A file that cannot
    // be read still counts by its path.
    h = Fnv(h, rel.data(), rel.size() + 1);
    if (ReadWholeFile(f, bytes) == FileRead::kOk) h = Fnv(h, bytes.data(), bytes.size());
  }
  id.assets_hash = Hex64(h);
  return id;
}

// Values are kept as text, so a replay compares strings, and writing them to the file and reading
// them back cannot round them further. Without a runner the object holds "runner" and none of the
// position keys, so a runner missing on one side shows up in Replay::Differs as keys the other
// side lacks.
Json StateChecksum(World& world) {
  Json k = Json::object();
  k["scene"] = world.activeSceneName();
  k["time"] = Num(world.time().time());
  Player_Move* r = RunnerOf(world);
  if (!r) {
    k["runner"] = "none";
    return k;
  }
  const Vec3 p = r->transform().position();
  const auto& names = EnumNames<Player_Move::State>::names;
  const auto s = static_cast<size_t>(r->state);
  k["x"] = Num(p.x);
  k["y"] = Num(p.y);
  k["z"] = Num(p.z);
  k["state"] = s < names.size() ? names[s] : "?";
  k["Money"] = Num(r->Money);
  k["Stage_Level"] = std::to_string(r->Stage_Level);
  k["train"] = std::to_string(r->Cart_List_cpi.size());
  k["totalsell_money"] = Num(r->totalsell_money);
  return k;
}

std::string OutcomeLine(const StageOutcome& o) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* mem = open_memstream(&buf, &size);
  if (!mem) return {};
  PrintOutcome(mem, o);
  // Closing the stream makes buf and size final, so it comes before they are read. The buffer was
  // allocated by open_memstream and belongs to the caller, hence the free() below.
  std::fclose(mem);
  std::string line(buf, size);
  free(buf);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string SavedProgressLine(const Prefs& prefs) { return PrefsText(PrefsSnapshot(prefs)); }

}  // namespace ar::app
