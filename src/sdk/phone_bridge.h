// The phone platform's bridge to its own classes, as the toolkit uses it: the default shared
// preferences (where a consent tool stores the user's TCF consent), the link opener for store
// pages, and static calls into platform classes (an ad network's setters).
//
// The desktop stand-in reads the shared preferences from a JSON file in the data directory,
// fresh on every read, so a consent tool writing it later is seen. A stored value is found
// whether it was written as an int, a numeric string or a bool; a value of another kind (or a
// broken file) reads as the default, with one warning per problem. The link opener accepts only
// http, https and market links with a host and starts the desktop's opener directly, never
// through a shell and without secrets in its environment; a refused link is a warning. Platform classes are absent unless the simulation lists them, so
// platform calls fail the way they do on a build without them.
// Depends on: sim_config.h, engine/log. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "sdk/sim_config.h"

namespace ar {
class Log;
}

namespace sdk {

class BridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JavaObject {
  int64_t id = 0;
};
using JavaArg = std::variant<JavaObject, int32_t, std::string, std::vector<std::string>>;

class PhoneBridge {
 public:
  virtual ~PhoneBridge() = default;
  virtual int32_t GetSharedPreferenceInt(const std::string& key, int32_t defaultValue) = 0;
  virtual std::string GetSharedPreferenceString(const std::string& key, const std::string& defaultValue) = 0;
  // False when the link was refused.
  virtual bool OpenUrl(const std::string& url) = 0;
  // Each throws BridgeError when the class or call does not exist on this platform.
  virtual JavaObject FindClass(const std::string& name) = 0;
  virtual JavaObject NewInteger(int32_t value) = 0;
  virtual void CallStatic(JavaObject cls, const std::string& method, const std::vector<JavaArg>& args) = 0;
  virtual void CallStatic(const std::string& className, const std::string& method, const std::vector<JavaArg>& args) = 0;
  virtual void Release(JavaObject handle) = 0;
};

// True for http://, https:// and market:// links that name a host and hold no blanks, control
// characters or characters that reorder text (U+202E and the other bidirectional controls).
bool IsOpenableLink(const std::string& url);

// The entries of `env` ("NAME=value") a child process may see: without the SDK keys (LUMORA_*)
// and any variable whose name says it holds a key, secret, token, password or credential.
std::vector<std::string> ChildEnvironment(char** env);

class SimPhoneBridge final : public PhoneBridge {
 public:
  SimPhoneBridge(ar::Log& log, const BridgeSim& config, std::filesystem::path data_dir);

  int32_t GetSharedPreferenceInt(const std::string& key, int32_t defaultValue) override;
  std::string GetSharedPreferenceString(const std::string& key, const std::string& defaultValue) override;
  bool OpenUrl(const std::string& url) override;
  JavaObject FindClass(const std::string& name) override;
  JavaObject NewInteger(int32_t value) override;
  void CallStatic(JavaObject cls, const std::string& method, const std::vector<JavaArg>& args) override;
  void CallStatic(const std::string& className, const std::string& method, const std::vector<JavaArg>& args) override;
  void Release(JavaObject handle) override;

  std::filesystem::path sharedPreferencesFile() const;
  std::vector<std::string> openedLinks() const;
  // "Class.method(5)" for each static call that reached a class.
  std::vector<std::string> staticCalls() const;
  // Handles made and not yet released.
  size_t liveHandles() const;
  void SetConfig(const BridgeSim& config);

 private:
  struct Handle {
    int64_t id;
    std::string text;  // class name or the value's text
    bool is_class;
  };
  const Handle* Find(int64_t id) const;
  void WarnOnce(const std::string& problem);
  bool ReadPrefs(nlohmann::json& out);

  ar::Log& log_;
  std::filesystem::path data_dir_;
  mutable std::mutex mutex_;
  BridgeSim config_;
  std::vector<Handle> handles_;
  int64_t next_handle_ = 1;
  std::vector<std::string> opened_;
  std::vector<std::string> calls_;
  std::set<std::string> warned_;
};

}  // namespace sdk
