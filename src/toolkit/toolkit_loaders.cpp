// Loaders for the toolkit's asset kinds, used by the asset store (check-assets and any typed
// load). At run time the toolkit reads these assets itself (LumoraSettings.cpp, CPVideoList.cpp);
// here each is parsed the same way and every reported problem makes the load fail.
#include <memory>
#include <string>

#include "engine/assets.h"
#include "engine/log.h"
#include "engine/ui/video_player.h"
#include "sdk/sim_config.h"
#include "toolkit/CPVideoList.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {

// Runs `parse` with a private log and turns whatever it reported into one error text.
template <typename Parse>
auto Judged(Parse&& parse, std::string& err) {
  // The parser writes to this throwaway log, so its complaints end up in err instead of the engine
  // log or stderr.
  ar::Log quiet;
  quiet.SetEchoToStderr(false);
  ar::CaptureSink lines(quiet);
  auto result = parse(quiet);
  // Lines are joined in order: "a" and "b" turn an empty err into "a; b". Callers treat an err
  // that is still empty as success, so it must be empty on entry.
  for (const auto& line : lines.Lines()) err += (err.empty() ? "" : "; ") + line.text;
  return result;
}

}  // namespace

// Each loader is registered under its asset type name and reports failure by filling err and
// returning null. The settings and simulation loaders hand the parsing to Judged, while the video
// list is checked field by field here.
void Toolkit::RegisterLoaders(ar::AssetStore& store) {
  store.RegisterLoader(LumoraSettings::kAssetType,
                       [](ar::AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         const Json* json = s.LoadJson(path);
                         if (!json) {
                           err = "cannot be read";
                           return nullptr;
                         }
                         std::shared_ptr<LumoraSettings> settings =
                             Judged([&](ar::Log& log) { return LumoraSettings::FromJson(*json, path, &log); }, err);
                         // FromJson may return settings even after reporting a problem; one
                         // captured line is enough to refuse them.
                         if (!err.empty()) return nullptr;
                         return settings;
                       });
  store.RegisterLoader(CPVideoList::kAssetType,
                       [](ar::AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         const Json* json = s.LoadJson(path);
                         // An unreadable file, a missing list and a list of the wrong kind all
                         // give the same error. The order of the tests matters, since the null
                         // check must come before the dereference.
                         if (!json || !json->contains("list") || !(*json)["list"].is_array()) {
                           err = "/list: expected a list of entries";
                           return nullptr;
                         }
                         auto list = std::make_shared<CPVideoList>();
                         const Json& entries = (*json)["list"];
                         // Checking stops at the first fault, and the index in the message counts
                         // from zero: a bad weight in the third entry gives "/list/2/weight:
                         // expected a number". An empty array passes and yields an empty list.
                         for (size_t i = 0; i < entries.size(); ++i) {
                           const Json& e = entries[i];
                           const std::string where = "/list/" + std::to_string(i);
                           if (!e.is_object()) {
                             err = where + ": expected an object";
                             return nullptr;
                           }
                           VideoAndUrl entry;
                           for (const char* key : {"name", "videoClip", "iosUrl", "androidUrl"}) {
                             // A text field may be absent or null; any other kind that is not a
                             // string fails the whole list.
                             if (e.contains(key) && !e[key].is_string() && !e[key].is_null()) {
                               err = where + "/" + key + ": expected a string";
                               return nullptr;
                             }
                           }
                           // Stricter than the text fields: a weight may be absent, but an
                           // explicit null is not a number and is refused.
                           if (e.contains("weight") && !e["weight"].is_number()) {
                             err = where + "/weight: expected a number";
                             return nullptr;
                           }
                           if (e.contains("videoClip") && e["videoClip"].is_string()) {
                             std::string clip_err;
                             // The clip is loaded through the same store, so a reference to a
                             // missing or broken clip fails the list that names it, with the
                             // clip's own error appended if there is one.
                             entry.videoClip = s.Load<ar::VideoClip>(e["videoClip"].get<std::string>(), &clip_err);
                             if (!entry.videoClip) {
                               err = where + "/videoClip: " + (clip_err.empty() ? "cannot be loaded" : clip_err);
                               return nullptr;
                             }
                           }
                           list->list.push_back(std::move(entry));
                         }
                         return list;
                       });
  store.RegisterLoader("SdkSimulation",
                       [](ar::AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         const Json* json = s.LoadJson(path);
                         if (!json) {
                           err = "cannot be read";
                           return nullptr;
                         }
                         // Judged runs while the argument is evaluated, so err is already filled
                         // when it is tested below. The parser returns a value, which is placed in
                         // shared storage even if the load is then refused.
                         auto config = std::make_shared<sdk::SimulationConfig>(
                             Judged([&](ar::Log& log) { return sdk::SimulationConfig::FromJson(*json, path, log); }, err));
                         if (!err.empty()) return nullptr;
                         return config;
                       });
}

}  // namespace Tarvik
