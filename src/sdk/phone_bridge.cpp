/*
 * Answers preference reads from a JSON file, opens checked links through the desktop or the
 * browser, and records calls into simulated classes. A link must pass IsOpenableLink before it is
 * recorded or launched. For class calls, FindClass and NewInteger hand out numbered handles,
 * CallStatic turns them back into text and Release drops them. One non-recursive mutex guards the
 * configuration, handles, records and warnings, so a method that holds it must not call another
 * that locks.
 */
#include "sdk/phone_bridge.h"

#include <spawn.h>
#include <sys/wait.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/json_read.h"
#include "engine/log.h"

extern char** environ;

namespace sdk {

namespace {

// Length of the bidirectional control character (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) or C1 control character that starts at `i` in UTF-8, or 0. Either can make a
// link read as another one.
size_t InvisibleControlAt(const std::string& s, size_t i) {
  // Reads past the end give 0, which matches no pattern below, so a sequence cut short counts as
  // no control.
  const auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (at(0) == 0xc2 && at(1) >= 0x80 && at(1) <= 0x9f) return 2;
  if (at(0) == 0xd8 && at(1) == 0x9c) return 2;
  // U+200E and U+200F end in 8e and 8f, U+202A to U+202E in aa to ae; the next line covers U+2066
  // to U+2069.
  if (at(0) == 0xe2 && at(1) == 0x80 && (at(2) == 0x8e || at(2) == 0x8f || (at(2) >= 0xaa && at(2) <= 0xae))) return 3;
  if (at(0) == 0xe2 && at(1) == 0x81 && at(2) >= 0xa6 && at(2) <= 0xa9) return 3;
  return 0;
}

// The link as a log line may show it: control characters, and those that reorder or hide text,
// escaped.
std::string Printable(const std::string& s) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  // The limit counts input bytes. An escaped byte takes four characters, so the output can reach
  // 800 characters plus the dots.
  const std::string head = s.substr(0, 200);
  for (size_t i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (const size_t n = InvisibleControlAt(head, i)) {
      for (size_t k = 0; k < n; ++k) {
        const auto b = static_cast<unsigned char>(head[i + k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      // The loop's own increment steps over the last byte of the sequence.
      i += n - 1;
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > 200) out += "...";
  return out;
}

std::string ArgText(const JavaArg& a) {
  struct V {
    // CallStatic resolves object arguments itself; this overload is here because std::visit needs
    // one for every alternative.
    std::string operator()(const JavaObject& o) const { return "#" + std::to_string(o.id); }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const std::vector<std::string>& l) const {
      std::string out = "[";
      for (size_t i = 0; i < l.size(); ++i) out += (i ? ", \"" : "\"") + l[i] + "\"";
      return out + "]";
    }
  };
  return std::visit(V{}, a);
}

// Matches fragments anywhere and in any letter case, so it leans towards dropping: api_key is a
// secret name, and so is MONKEY.
bool IsSecretName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (upper.rfind("LUMORA_", 0) == 0) return true;
  for (const char* fragment : {"KEY", "SECRET", "TOKEN", "PASSWORD", "PASSWD", "CREDENTIAL", "PRIVATE"}) {
    if (upper.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

[[maybe_unused]] std::vector<std::string> ChildEnvironment(char** env) {
  std::vector<std::string> out;
  for (char** e = env; e && *e; ++e) {
    const std::string_view entry(*e);
    // The name ends at the first equals sign; an entry without one is tested whole. The kept
    // entries are copies, independent of the environment block.
    if (!IsSecretName(entry.substr(0, entry.find('=')))) out.emplace_back(entry);
  }
  return out;
}

bool IsOpenableLink(const std::string& url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    // Bytes from 0x80 up are otherwise let through, so a link may hold non-ASCII text.
    if (c <= 0x20 || c == 0x7f || InvisibleControlAt(url, i) != 0) return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https" && scheme != "market") return false;
  if (url.compare(colon, 3, "://") != 0) return false;
  // A host must follow "scheme://": the authority up to the path, query or fragment, without its
  // user part and port.
  const size_t start = colon + 3;
  // With no path, query or fragment the search gives npos, and the minimum turns that into the end
  // of the link.
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string host = url.substr(start, end - start);
  if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  // A colon with a closing bracket after it belongs to an IPv6 address. So [::1] stays whole,
  // while [::1]:80 loses only :80.
  if (const size_t port = host.rfind(':'); port != std::string::npos && host.find(']', port) == std::string::npos) {
    host.erase(port);
  }
  return !host.empty() && host != "[]";
}

SimPhoneBridge::SimPhoneBridge(ar::Log& log, const BridgeSim& config, std::filesystem::path data_dir)
    : log_(log), data_dir_(std::move(data_dir)), config_(config) {}

std::filesystem::path SimPhoneBridge::sharedPreferencesFile() const {
  std::lock_guard lock(mutex_);
  // ReadPrefs takes the empty path as having no preferences at all, without a warning.
  if (data_dir_.empty()) return {};
  return data_dir_ / config_.shared_prefs_file;
}

void SimPhoneBridge::WarnOnce(const std::string& problem) {
  {
    std::lock_guard lock(mutex_);
    // The insert fails for a text already seen, so the full message is the key: the same fault on
    // another preference still warns. The lock ends before the log is called.
    if (!warned_.insert(problem).second) return;
  }
  log_.Warning(problem);
}

bool SimPhoneBridge::ReadPrefs(nlohmann::json& json) {
  // This locks the mutex, so neither ReadPrefs nor the two getters may be called with it held.
  const std::filesystem::path file = sharedPreferencesFile();
  if (file.empty()) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;  // no consent tool has written anything: every key is absent
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ar::JsonReadError bad;
  if (!ar::ReadJson(text, json, bad) || !json.is_object()) {
    WarnOnce("Shared preferences '" + file.string() + "': not a JSON object of key/value pairs; every key reads as its default");
    return false;
  }
  return true;
}

// Accepts whatever stands for a whole number in 32 bits: true reads as 1, 3.0 as 3 and "12" as 12.
// 3.5, "12a" and 3000000000 fall through to the warning and the default. A missing key or file
// gives the default silently.
int32_t SimPhoneBridge::GetSharedPreferenceInt(const std::string& key, int32_t defaultValue) {
  nlohmann::json prefs;
  if (!ReadPrefs(prefs) || !prefs.contains(key)) return defaultValue;
  const auto& v = prefs[key];
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i >= INT32_MIN && i <= INT32_MAX) return static_cast<int32_t>(i);
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // The range test must come before the cast, because converting a double that does not fit is
    // undefined behaviour.
    if (std::isfinite(d) && d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX) return static_cast<int32_t>(d);
  } else if (v.is_string()) {
    const std::string s = v.get<std::string>();
    int32_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Parsing has to reach the end of the string; from_chars alone would accept the 12 in "12a".
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return out;
  }
  WarnOnce("Shared preferences '" + sharedPreferencesFile().string() + "': '" + key +
           "' does not hold an integer; it reads as the default");
  return defaultValue;
}

std::string SimPhoneBridge::GetSharedPreferenceString(const std::string& key, const std::string& defaultValue) {
  nlohmann::json prefs;
  if (!ReadPrefs(prefs) || !prefs.contains(key)) return defaultValue;
  const auto& v = prefs[key];
  // Unlike the integer getter this converts nothing: a stored number 5 does not read as "5".
  if (v.is_string()) return v.get<std::string>();
  WarnOnce("Shared preferences '" + sharedPreferencesFile().string() + "': '" + key +
           "' does not hold a string; it reads as the default");
  return defaultValue;
}

bool SimPhoneBridge::OpenUrl(const std::string& url) {
  if (!IsOpenableLink(url)) {
    log_.Warning("Refused to open the link '" + Printable(url) + "': only http, https and market links are opened");
    return false;
  }
  bool launch;
  {
    std::lock_guard lock(mutex_);
    // Recorded even when launching is switched off, so openedLinks() lists accepted links, not
    // opened pages.
    opened_.push_back(url);
    launch = config_.open_links;
  }
  if (!launch) return true;
#ifdef __EMSCRIPTEN__
  // In the browser the page opens it, in a new tab, without giving that tab a handle on the game.
  MAIN_THREAD_EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, url.c_str());
  return true;
#else
  // The link is one argument of the opener itself: no shell ever sees it. The opener (and the
  // browser it starts) gets the environment without the SDK keys or anything else secret.
  std::string program = "xdg-open";
  // These are borrowed pointers ended by a null, as exec-style calls require; the strings behind
  // them must outlive the spawn.
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  std::vector<std::string> env = ChildEnvironment(environ);
  std::vector<char*> envp;
  // The pointers lead into the strings of env, so env must not change from here until the spawn
  // returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), envp.data());
  // posix_spawnp returns the error number itself and does not report through errno. The link was
  // still accepted, so the result stays true.
  if (rc != 0) {
    log_.Warning("Could not start the desktop's link opener (xdg-open): error " + std::to_string(rc));
    return true;
  }
  // Someone has to wait for the child or it stays a zombie; a detached thread does so without
  // holding up the caller.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
#endif
}

JavaObject SimPhoneBridge::FindClass(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (std::find(config_.java_classes.begin(), config_.java_classes.end(), name) == config_.java_classes.end()) {
    throw BridgeError("java.lang.ClassNotFoundException: " + name +
                      " (there is no Android runtime on the desktop, so the class is not available)");
  }
  // Each call makes a new handle, even for the same class, and each needs its own Release. Ids
  // start at 1 and are not reused, so a default JavaObject with id 0 matches nothing.
  handles_.push_back({next_handle_, name, true});
  return JavaObject{next_handle_++};
}

JavaObject SimPhoneBridge::NewInteger(int32_t value) {
  std::lock_guard lock(mutex_);
  handles_.push_back({next_handle_, std::to_string(value), false});
  return JavaObject{next_handle_++};
}

// The caller must hold the mutex. The pointer goes stale once a handle is added or released.
const SimPhoneBridge::Handle* SimPhoneBridge::Find(int64_t id) const {
  for (const auto& h : handles_) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

void SimPhoneBridge::CallStatic(JavaObject cls, const std::string& method, const std::vector<JavaArg>& args) {
  std::lock_guard lock(mutex_);
  const Handle* c = Find(cls.id);
  if (!c || !c->is_class) throw BridgeError("CallStatic: handle #" + std::to_string(cls.id) + " is not a live class");
  // Built in full before it is stored, so a dead argument handle throws and leaves no record. An
  // integer handle for 5 and a plain 5 both give the text Class.method(5).
  std::string text = c->text + "." + method + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) text += ", ";
    if (const auto* o = std::get_if<JavaObject>(&args[i])) {
      const Handle* h = Find(o->id);
      if (!h) throw BridgeError("CallStatic: argument handle #" + std::to_string(o->id) + " is not live");
      text += h->text;
    } else {
      text += ArgText(args[i]);
    }
  }
  calls_.push_back(text + ")");
}

void SimPhoneBridge::CallStatic(const std::string& className, const std::string& method,
                                const std::vector<JavaArg>& args) {
  // The lock is taken separately by each step here, not across them. The temporary class handle is
  // released on both paths, so a throwing call leaves liveHandles() unchanged.
  const JavaObject cls = FindClass(className);
  try {
    CallStatic(cls, method, args);
  } catch (...) {
    Release(cls);
    throw;
  }
  Release(cls);
}

void SimPhoneBridge::Release(JavaObject handle) {
  std::lock_guard lock(mutex_);
  // An unknown or already released id erases nothing and is no error.
  std::erase_if(handles_, [&](const Handle& h) { return h.id == handle.id; });
}

std::vector<std::string> SimPhoneBridge::openedLinks() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> SimPhoneBridge::staticCalls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

size_t SimPhoneBridge::liveHandles() const {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

void SimPhoneBridge::SetConfig(const BridgeSim& config) {
  std::lock_guard lock(mutex_);
  // Handles already given out stay live even if the new configuration no longer lists their class.
  config_ = config;
}

}  // namespace sdk
