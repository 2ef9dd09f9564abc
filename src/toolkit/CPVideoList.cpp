/*
 * Turns a JSON asset into a list of entries and keeps it in a cache held by the toolkit state, so
 * later loads of the same path get the same object. A wrong asset type or a "list" that is no
 * array fails the whole load, while a bad entry or field costs only itself.
 */
#include "toolkit/CPVideoList.h"

#include <map>

#include "engine/log.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {

std::map<std::string, std::shared_ptr<CPVideoList>>& Cache() { return Toolkit::state().videoLists; }

void Problem(const std::string& path, const std::string& what) {
  if (ar::Log* log = Toolkit::log()) log->Error("CPVideoList '" + path + "': " + what);
}

}  // namespace

std::optional<std::string> VideoAndUrl::bundleID() const {
  const size_t at = androidUrl.find("?id=");
  if (at == std::string::npos) return std::nullopt;
  // Skips the four characters of "?id=" and keeps all that follows; a link ending there gives an
  // empty string, not nullopt.
  return androidUrl.substr(at + 4);
}

std::shared_ptr<CPVideoList> CPVideoList::Load(const std::string& path) {
  auto& cache = Cache();
  // Only successful loads are cached, so a path that failed is tried again on the next call.
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  Resources* resources = Toolkit::resources();
  const Json* json = resources ? resources->LoadJson(path) : nullptr;
  if (!json) return nullptr;
  if (!json->is_object() || !json->contains("type") || (*json)["type"] != kAssetType) {
    Problem(path, std::string("is not a ") + kAssetType + " asset");
    return nullptr;
  }
  auto result = std::make_shared<CPVideoList>();
  if (json->contains("list")) {
    const Json& list = (*json)["list"];
    if (!list.is_array()) {
      Problem(path, "/list: expected a list of entries");
      return nullptr;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& e = list[i];
      const std::string where = "/list/" + std::to_string(i);
      if (!e.is_object()) {
        Problem(path, where + ": expected an object; the entry is skipped");
        continue;
      }
      VideoAndUrl entry;
      // A missing or null text is accepted silently; another type is reported. In both cases out
      // keeps its value, which is empty for the fresh strings passed here.
      auto text = [&](const char* key, std::string& out) {
        if (!e.contains(key) || e[key].is_null()) return;
        if (e[key].is_string()) {
          out = e[key].get<std::string>();
        } else {
          Problem(path, where + "/" + key + ": expected a string; it is left empty");
        }
      };
      text("name", entry.name);
      text("iosUrl", entry.iosUrl);
      text("androidUrl", entry.androidUrl);
      // Unlike the texts, a weight that is present but null is reported.
      if (e.contains("weight")) {
        if (e["weight"].is_number()) {
          entry.weight = e["weight"].get<float>();
        } else {
          Problem(path, where + "/weight: expected a number; 0 is used");
        }
      }
      std::string clip;
      text("videoClip", clip);
      if (!clip.empty() && resources) entry.videoClip = resources->LoadVideoClip(clip);
      result->list.push_back(std::move(entry));
    }
  }
  cache[path] = result;
  return result;
}


}  // namespace Tarvik
