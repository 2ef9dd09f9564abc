// Enumerations that cross the SDK interfaces and the simulation file, with their names.
// Depends on: nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdk {

// Ad-mediation error codes. Codes outside this list are passed on as plain numbers.
enum class MediationErrorCode : int32_t {
  Unspecified = -1,
  NoFill = 204,
  AdLoadFailed = -5001,
  AdDisplayFailed = -4205,
  NetworkError = -1000,
  NetworkTimeout = -1001,
  NoNetwork = -1009,
  FullscreenAdAlreadyShowing = -23,
  FullscreenAdNotReady = -24,
};
// The name of a code, or nullptr when the code has none.
const char* MediationErrorCodeName(int32_t code);
std::optional<int32_t> MediationErrorCodeFromName(std::string_view name);

// Result of the analytics SDK's dependency check; 0 means usable.
enum class DependencyStatus : int32_t {
  Available = 0,
  UnavailableDisabled = 1,
  UnavailableInvalid = 2,
  UnavailableMissing = 3,
  UnavailablePermission = 4,
  UnavailableUpdateRequired = 5,
  UnavailableUpdating = 6,
  UnavailableOther = 7,
};
const char* DependencyStatusName(DependencyStatus status);
std::optional<DependencyStatus> DependencyStatusFromName(std::string_view name);

// In-app review error codes; 0 means no error.
enum class ReviewErrorCode : int32_t {
  NoError = 0,
  ErrorRequestingFlow = 1,
  ErrorLaunchingFlow = 2,
  PlayStoreNotFound = 3,
};
const char* ReviewErrorCodeName(ReviewErrorCode code);
std::optional<ReviewErrorCode> ReviewErrorCodeFromName(std::string_view name);

// When a rewarded ad that was watched to the end reports its reward, relative to its close.
enum class RewardOrder : int32_t { BeforeHidden, AfterHidden, Never, Duplicate };
const char* RewardOrderName(RewardOrder order);
std::optional<RewardOrder> RewardOrderFromName(std::string_view name);

// How the social SDK's start behaves.
enum class SocialMode : int32_t { Ok, Fail, Throw };
const char* SocialModeName(SocialMode mode);
std::optional<SocialMode> SocialModeFromName(std::string_view name);

}  // namespace sdk
