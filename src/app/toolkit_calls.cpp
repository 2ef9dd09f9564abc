/*
 * Keeps a table of named operations, each a closure that decodes JSON arguments, calls a static
 * toolkit function and returns its result as JSON. Build fills the table once; the lookup by name,
 * the class list and the class description all read it, so a new entry appears in each. A bad
 * argument sets the error string and returns null before the toolkit is called. Operations without
 * a result return null too, so callers tell the two apart by the error string. ToolkitState
 * bypasses the table and asks the toolkit directly.
 */
#include "app/toolkit_calls.h"

#include <array>
#include <string_view>

#include "toolkit/ads/AdsManager.h"
#include "toolkit/EventTracker.h"
#include "toolkit/Lumora.h"
#include "toolkit/Privacy.h"
#include "toolkit/Review.h"

namespace Tarvik {
// The consent step is the toolkit's own, out of the game's reach; automation drives it by name.
struct LumoraAutomationAccess {
  static void PrepareSettings(AttAuthorizationStatus status) { Lumora::PrepareSettings(status); }
};
}  // namespace Tarvik

namespace ar::app {

namespace {

using Tarvik::AdType;
using Tarvik::AdsManager;

// Indexed by the enum's value: AttArg casts the matching position straight to
// AttAuthorizationStatus, so the order here has to follow the enum.
constexpr std::array<const char*, 4> kAttStatus = {"NotDetermined", "Restricted", "Denied", "Authorized"};
// Lumora::status() is the index into this array, so each value it can report needs a name at its
// position.
constexpr std::array<const char*, 3> kInitStatus = {"NotInitialized", "Initializing", "Initialized"};

// No object is named by the toolkit's arguments.
class NoObjects final : public FieldContext {
 public:
  GameObject* ResolveObject(std::string_view) override { return nullptr; }
};

// Decodes args[i] with the codec for T. The element has to exist, so callers pass as many
// arguments as the entry's args list names.
template <typename T>
bool Arg(const Json& args, size_t i, T& out, std::string& error) {
  NoObjects ctx;
  if (FieldCodec<T>::Set(out, args[i], ctx, error)) return true;
  // The index counts from zero but the message from one: a bad args[1] reads "argument 2: "
  // followed by the codec's own text.
  error = "argument " + std::to_string(i + 1) + ": " + error;
  return false;
}

// AdType by name ("Banner", "Interstitial", "Rewarded", "All") or by its flag value 1 to 7.
bool AdTypeArg(const Json& j, AdType& out, std::string& error) {
  static constexpr std::array<std::pair<const char*, AdType>, 4> kNames = {
      {{"Banner", AdType::Banner}, {"Interstitial", AdType::Interstitial}, {"Rewarded", AdType::Rewarded},
       {"All", AdType::All}}};
  if (j.is_string()) {
    for (const auto& [name, type] : kNames) {
      if (j.get<std::string>() == name) {
        out = type;
        return true;
      }
    }
  } else if (j.is_number_integer() && j.get<long long>() >= 1 && j.get<long long>() <= 7) {
    // The range test comes first, so 0, 8 and the non-integer 2.0 end in the error; anything from
    // 1 to 7 passes as a combination of flags without being looked up in kNames.
    out = static_cast<AdType>(j.get<long long>());
    return true;
  }
  // The position is fixed in the text, so this helper fits only operations that take the ad type
  // first.
  error = "argument 1: expected one of: Banner Interstitial Rewarded All (or flags 1 to 7)";
  return false;
}

// Takes the status by name or by number: "Denied" and 2 both stop at i = 2. When nothing matches,
// out is left as it was.
bool AttArg(const Json& j, Tarvik::AttAuthorizationStatus& out, std::string& error) {
  for (size_t i = 0; i < kAttStatus.size(); ++i) {
    // The type is tested before each get, since get<std::string> on a number would throw.
    if ((j.is_string() && j.get<std::string>() == kAttStatus[i]) ||
        (j.is_number_integer() && j.get<long long>() == static_cast<long long>(i))) {
      out = static_cast<Tarvik::AttAuthorizationStatus>(i);
      return true;
    }
  }
  error = "argument 1: expected one of: NotDetermined Restricted Denied Authorized";
  return false;
}

// An operation without arguments.
template <typename Fn>
ToolkitCall Plain(std::string name, Fn fn) {
  return {std::move(name), {}, [fn](const Json&, const ToolkitCall::Emit&, std::string&) -> Json {
            // if constexpr drops the branch that doesn't fit fn; a void call can't be turned into
            // a Json, so such operations answer null.
            if constexpr (std::is_void_v<decltype(fn())>) {
              fn();
              return nullptr;
            } else {
              return fn();
            }
          }};
}

// Entries of one class have to stay next to each other, because ToolkitClasses compares a name
// only with the last one it added. Names have to be unique too: FindToolkitCall stops at the first
// match.
std::vector<ToolkitCall> Build() {
  std::vector<ToolkitCall> t;
  // ---- start-up and consent ----
  t.push_back(Plain("Lumora.Initialize", [] { Tarvik::Lumora::Initialize(); }));
  t.push_back(Plain("Lumora.isInitialized", [] { return Tarvik::Lumora::isInitialized(); }));
  t.push_back(Plain("Lumora.initializationStatus",
                    [] { return kInitStatus[static_cast<size_t>(Tarvik::Lumora::status())]; }));
  t.push_back(Plain("Lumora.Version", [] { return Tarvik::Lumora::Version; }));
  t.push_back({"Lumora.PrepareSettings", {"AttAuthorizationStatus"},
               [](const Json& args, const ToolkitCall::Emit&, std::string& error) -> Json {
                 Tarvik::AttAuthorizationStatus status{};
                 if (!AttArg(args[0], status, error)) return nullptr;
                 Tarvik::LumoraAutomationAccess::PrepareSettings(status);
                 return nullptr;
               }});
  t.push_back(Plain("Privacy.HAS_ATT_CONSENT", [] { return Tarvik::Privacy::HAS_ATT_CONSENT(); }));
  t.push_back(Plain("Privacy.CCPA_STRING", [] { return Tarvik::Privacy::CCPA_STRING(); }));
  t.push_back(Plain("Privacy.IS_GDPR_APPLICABLE", [] { return Tarvik::Privacy::IS_GDPR_APPLICABLE(); }));
  t.push_back(Plain("Privacy.TCString", [] { return Tarvik::Privacy::TCString(); }));
  t.push_back(Plain("Privacy.OpenAppSettings", [] { Tarvik::Privacy::OpenAppSettings(); }));

  // ---- analytics ----
  const auto stage = [](void (*report)(int, const std::string&)) {
    return [report](const Json& args, const ToolkitCall::Emit&, std::string& error) -> Json {
      int num = 0;
      std::string name;
      // && stops at the first argument that fails, so its error isn't overwritten by the second,
      // and nothing is reported.
      if (Arg(args, 0, num, error) && Arg(args, 1, name, error)) report(num, name);
      return nullptr;
    };
  };
  t.push_back({"EventTracker.TryStage", {"int", "string"}, stage(&Tarvik::EventTracker::TryStage)});
  t.push_back({"EventTracker.ClearStage", {"int", "string"}, stage(&Tarvik::EventTracker::ClearStage)});
  t.push_back({"EventTracker.LogCustomEvent", {"string", "parameters"},
               [](const Json& args, const ToolkitCall::Emit&, std::string& error) -> Json {
                 std::string name;
                 if (!Arg(args, 0, name, error)) return nullptr;
                 const Json& p = args[1];
                 // An object of string values in its order, or null for none.
                 std::optional<Tarvik::EventTracker::Parameters> params;
                 // An empty object still engages the optional, so {} passes an empty list while
                 // null passes no list at all.
                 if (p.is_object()) {
                   params.emplace();
                   for (auto it = p.begin(); it != p.end(); ++it) {
                     // All values are checked before the event is logged: {"a": "x", "b": 1} is
                     // refused as a whole, with 'b' named in the error.
                     if (!it->is_string()) {
                       error = "argument 2: the value of '" + it.key() + "' must be a string";
                       return nullptr;
                     }
                     params->emplace_back(it.key(), it->get<std::string>());
                   }
                 } else if (!p.is_null()) {
                   error = "argument 2: expected an object of string values, or null";
                   return nullptr;
                 }
                 Tarvik::EventTracker::LogCustomEvent(name, params);
                 return nullptr;
               }});
  t.push_back(Plain("EventTracker.isReady", [] { return Tarvik::EventTracker::isReady(); }));

  // ---- ads ----
  const auto ad_type = [](auto fn) {
    return [fn](const Json& args, const ToolkitCall::Emit&, std::string& error) -> Json {
      AdType type{};
      if (!AdTypeArg(args[0], type, error)) return nullptr;
      if constexpr (std::is_void_v<decltype(fn(type))>) {
        fn(type);
        return nullptr;
      } else {
        return fn(type);
      }
    };
  };
  t.push_back({"AdsManager.Initialize", {"AdType"}, ad_type([](AdType a) { AdsManager::Initialize(a); })});
  t.push_back(Plain("AdsManager.IsInterstitialReady", [] { return AdsManager::IsInterstitialReady(); }));
  t.push_back(Plain("AdsManager.GetTimeUntilNextInterstitial", [] { return AdsManager::GetTimeUntilNextInterstitial(); }));
  t.push_back(Plain("AdsManager.ShowInterstitial", [] { return AdsManager::ShowInterstitial(); }));
  t.push_back(Plain("AdsManager.IsRewardedReady", [] { return AdsManager::IsRewardedReady(); }));
  // The returned value is what ShowRewarded answers at once. emit is captured by value because the
  // reward callback may run after this closure has returned, when the reference parameter is gone;
  // whatever emit itself refers to has to live that long too.
  t.push_back({"AdsManager.ShowRewarded", {},
               [](const Json&, const ToolkitCall::Emit& emit, std::string&) -> Json {
                 // The reward lands as an event of the interface when (and if) it is paid.
                 return AdsManager::ShowRewarded([emit] { emit("AdsManager.ShowRewarded reward"); });
               }});
  t.push_back(Plain("AdsManager.IsBannerDisplayed", [] { return AdsManager::IsBannerDisplayed(); }));
  t.push_back(Plain("AdsManager.IsBannerReady", [] { return AdsManager::IsBannerReady(); }));
  t.push_back(Plain("AdsManager.ShowBanner", [] { AdsManager::ShowBanner(); }));
  t.push_back(Plain("AdsManager.HideBanner", [] { AdsManager::HideBanner(); }));
  t.push_back(Plain("AdsManager.ShowPlayOn", [] { return AdsManager::ShowPlayOn(); }));
  t.push_back(Plain("AdsManager.HidePlayOn", [] { AdsManager::HidePlayOn(); }));
  t.push_back(Plain("AdsManager.IsPlayOnReady", [] { return AdsManager::IsPlayOnReady(); }));
  t.push_back({"AdsManager.DisableAdType", {"AdType"}, ad_type([](AdType a) { AdsManager::DisableAdType(a); })});
  t.push_back(Plain("AdsManager.DisableBanner", [] { AdsManager::DisableBanner(); }));
  t.push_back(Plain("AdsManager.DisableInterstitial", [] { AdsManager::DisableInterstitial(); }));
  t.push_back(Plain("AdsManager.DisableRewarded", [] { AdsManager::DisableRewarded(); }));
  t.push_back({"AdsManager.IsAdTypeActive", {"AdType"}, ad_type([](AdType a) { return AdsManager::IsAdTypeActive(a); })});

  // ---- review ----
  t.push_back(Plain("Review.RequestReview", [] { Tarvik::Review::RequestReview(); }));
  t.push_back(Plain("Review.isWorking", [] { return Tarvik::Review::isWorking(); }));
  return t;
}

}  // namespace

const std::vector<ToolkitCall>& ToolkitCalls() {
  // Built on the first call and const from then on, so pointers that FindToolkitCall hands out
  // stay valid until the program exits.
  static const std::vector<ToolkitCall> table = Build();
  return table;
}

const ToolkitCall* FindToolkitCall(std::string_view name) {
  for (const ToolkitCall& c : ToolkitCalls()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::vector<std::string> ToolkitClasses() {
  std::vector<std::string> out;
  for (const ToolkitCall& c : ToolkitCalls()) {
    std::string cls = c.name.substr(0, c.name.find('.'));
    if (out.empty() || out.back() != cls) out.push_back(std::move(cls));
  }
  return out;
}

Json DescribeToolkitClass(std::string_view cls) {
  Json ops = Json::array();
  for (const ToolkitCall& c : ToolkitCalls()) {
    // The dot test makes the prefix a whole class name: "Ads" fails on "AdsManager.ShowBanner"
    // because the character at index 3 is 'M'. The length test comes first so that the index
    // exists.
    if (c.name.size() > cls.size() && c.name.compare(0, cls.size(), cls) == 0 && c.name[cls.size()] == '.') {
      ops.push_back(Json{{"name", c.name.substr(cls.size() + 1)}, {"args", c.args}});
    }
  }
  if (ops.empty()) return nullptr;
  return Json{{"class", cls}, {"static", true}, {"fields", Json::array()}, {"operations", ops}};
}

Json ToolkitState() {
  // A format without a unit gives null rather than ready = false, so the reader can tell absent
  // from not yet ready.
  const auto unit = [](auto* u) -> Json {
    if (!u) return nullptr;
    return Json{{"ready", u->IsReady()}};
  };
  // activeAdTypes goes out as the flag number, the numeric form AdTypeArg reads. The banner is
  // described by whether it is displayed rather than by readiness, so it doesn't go through unit.
  Json ads{{"initializeRequested", AdsManager::isInitializeRequested()},
           {"activeAdTypes", static_cast<int>(AdsManager::activeAdTypes())},
           {"interstitial", unit(AdsManager::interstitial())},
           {"rewarded", unit(AdsManager::rewarded())},
           {"banner", AdsManager::banner() ? Json{{"displayed", AdsManager::IsBannerDisplayed()}} : Json(nullptr)},
           {"playOn", unit(AdsManager::playOn())}};
  return Json{{"lumora",
               {{"version", Tarvik::Lumora::Version},
                {"initializationStatus", kInitStatus[static_cast<size_t>(Tarvik::Lumora::status())]},
                {"isInitialized", Tarvik::Lumora::isInitialized()}}},
              {"privacy",
               {{"HAS_ATT_CONSENT", Tarvik::Privacy::HAS_ATT_CONSENT()},
                {"CCPA_STRING", Tarvik::Privacy::CCPA_STRING()},
                {"IS_GDPR_APPLICABLE", Tarvik::Privacy::IS_GDPR_APPLICABLE()},
                {"TCString", Tarvik::Privacy::TCString()}}},
              {"eventTracker", {{"isReady", Tarvik::EventTracker::isReady()}}},
              {"ads", ads}};
}

}  // namespace ar::app
