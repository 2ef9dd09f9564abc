/*
 * Translates the SDK enumerations to and from text through one constant table per enumeration. The
 * public functions hand their table to one of two templates, which walk it from the first row and
 * stop at the first match. Matching is exact and case-sensitive, so "nofill" finds nothing while
 * "NoFill" does. The names are string literals, so a returned pointer stays valid for the life of
 * the program.
 */
#include "sdk/sdk_types.h"

#include <array>
#include <utility>

namespace sdk {

namespace {

template <typename E, size_t N>
const char* NameIn(const std::array<std::pair<E, const char*>, N>& table, E value) {
  for (const auto& [v, name] : table) {
    if (v == value) return name;
  }
  // Null tells the caller that the value has no row, and each wrapper below picks its own
  // fallback.
  return nullptr;
}

template <typename E, size_t N>
std::optional<E> ValueIn(const std::array<std::pair<E, const char*>, N>& table, std::string_view name) {
  for (const auto& [v, n] : table) {
    // Compares the characters, not the pointers, because `name` is a string_view.
    if (name == n) return v;
  }
  return std::nullopt;
}

// The array size must equal the number of rows. A larger one would add rows with a null name,
// which ValueIn would then compare against.
constexpr std::array<std::pair<MediationErrorCode, const char*>, 9> kMediationCodes{{
    {MediationErrorCode::Unspecified, "Unspecified"},
    {MediationErrorCode::NoFill, "NoFill"},
    {MediationErrorCode::AdLoadFailed, "AdLoadFailed"},
    {MediationErrorCode::AdDisplayFailed, "AdDisplayFailed"},
    {MediationErrorCode::NetworkError, "NetworkError"},
    {MediationErrorCode::NetworkTimeout, "NetworkTimeout"},
    {MediationErrorCode::NoNetwork, "NoNetwork"},
    {MediationErrorCode::FullscreenAdAlreadyShowing, "FullscreenAdAlreadyShowing"},
    {MediationErrorCode::FullscreenAdNotReady, "FullscreenAdNotReady"},
}};

constexpr std::array<std::pair<DependencyStatus, const char*>, 8> kDependency{{
    {DependencyStatus::Available, "Available"},
    {DependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
    {DependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
    {DependencyStatus::UnavailableMissing, "UnavailableMissing"},
    {DependencyStatus::UnavailablePermission, "UnavailablePermission"},
    {DependencyStatus::UnavailableUpdateRequired, "UnavailableUpdateRequired"},
    {DependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
    {DependencyStatus::UnavailableOther, "UnavailableOther"},
}};

constexpr std::array<std::pair<ReviewErrorCode, const char*>, 4> kReview{{
    {ReviewErrorCode::NoError, "NoError"},
    {ReviewErrorCode::ErrorRequestingFlow, "ErrorRequestingFlow"},
    {ReviewErrorCode::ErrorLaunchingFlow, "ErrorLaunchingFlow"},
    {ReviewErrorCode::PlayStoreNotFound, "PlayStoreNotFound"},
}};

// These names are lower case, unlike the tables above, and a simulation file must spell them this
// way.
constexpr std::array<std::pair<RewardOrder, const char*>, 4> kRewardOrder{{
    {RewardOrder::BeforeHidden, "before_hidden"},
    {RewardOrder::AfterHidden, "after_hidden"},
    {RewardOrder::Never, "never"},
    {RewardOrder::Duplicate, "duplicate"},
}};

constexpr std::array<std::pair<SocialMode, const char*>, 3> kSocial{{
    {SocialMode::Ok, "ok"},
    {SocialMode::Fail, "fail"},
    {SocialMode::Throw, "throw"},
}};

}  // namespace

const char* MediationErrorCodeName(int32_t code) {
  // The enumeration has a fixed int32_t base, so casting an unlisted number is well defined. It
  // matches no row and gives nullptr.
  return NameIn(kMediationCodes, static_cast<MediationErrorCode>(code));
}
std::optional<int32_t> MediationErrorCodeFromName(std::string_view name) {
  auto v = ValueIn(kMediationCodes, name);
  if (!v) return std::nullopt;
  // Back to a plain number, as mediation codes travel: "NoFill" gives 204.
  return static_cast<int32_t>(*v);
}

const char* DependencyStatusName(DependencyStatus status) {
  const char* n = NameIn(kDependency, status);
  return n ? n : "Unknown";
}
std::optional<DependencyStatus> DependencyStatusFromName(std::string_view name) {
  return ValueIn(kDependency, name);
}

const char* ReviewErrorCodeName(ReviewErrorCode code) {
  const char* n = NameIn(kReview, code);
  return n ? n : "Unknown";
}
std::optional<ReviewErrorCode> ReviewErrorCodeFromName(std::string_view name) { return ValueIn(kReview, name); }

const char* RewardOrderName(RewardOrder order) {
  const char* n = NameIn(kRewardOrder, order);
  // The fallback is the name of a real value, so an unlisted order reads as BeforeHidden.
  return n ? n : "before_hidden";
}
std::optional<RewardOrder> RewardOrderFromName(std::string_view name) { return ValueIn(kRewardOrder, name); }

const char* SocialModeName(SocialMode mode) {
  const char* n = NameIn(kSocial, mode);
  return n ? n : "ok";
}
std::optional<SocialMode> SocialModeFromName(std::string_view name) { return ValueIn(kSocial, name); }

}  // namespace sdk
