// The consent-management platform a phone game shows at first launch: a form with a title, a
// short text and Accept all / Reject all / Manage options (where personalised ads and analytics
// can be switched one by one and saved). The answer is stored on the device the way TCF v2 tools
// store it, as "IABTCF_*" keys in the default shared preferences (the JSON file the phone bridge
// reads), so the toolkit's privacy code sees it on its next read; the platform's own record of the
// answer sits beside them, and a stored answer means the form is not shown again.
//
// The ad-mediation stand-in waits for the form before it finishes initialising, as mediation SDKs
// with a built-in consent flow do, so the form is always answered before the first ad. With no
// presenter (headless, tests, automation, replays, screenshot runs) or with "show_form" off in the
// simulation file, nothing is shown and nothing waits: runs behave exactly as without a form.
// Depends on: sim_config.h, engine/log. Thread-safe; the answer comes from the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/sim_config.h"

namespace ar {
class Log;
}

namespace sdk {

// What the user allowed. Purposes are the TCF v2 purposes 1 to 10.
struct ConsentChoice {
  enum class Kind { AcceptAll, RejectAll, Custom };
  Kind kind = Kind::RejectAll;
  bool personalised_ads = false;
  bool analytics = false;

  static ConsentChoice AcceptAll() { return {Kind::AcceptAll, true, true}; }
  static ConsentChoice RejectAll() { return {Kind::RejectAll, false, false}; }
  static ConsentChoice Custom(bool ads, bool analytics) { return {Kind::Custom, ads, analytics}; }
  // Bit p-1 set: consent to purpose p.
  uint32_t Purposes() const;
  const char* Name() const;
};

// The fields of a TCF v2 consent string's core segment that the platform fills in.
struct TcString {
  int64_t created_deciseconds = 0;  // since the Unix epoch; also the last update
  int32_t cmp_id = 0;
  int32_t cmp_version = 0;
  int32_t consent_screen = 1;
  std::string language = "EN";
  int32_t vendor_list_version = 0;
  int32_t policy_version = 4;
  uint32_t purposes = 0;  // bit p-1: purpose p
  std::string publisher_country = "DE";
  std::vector<int32_t> vendors;  // consented vendor ids
};
// The core segment, base64url without padding, as the standard lays its bits out.
std::string EncodeTcString(const TcString& tc);

// The texts the form shows; the presenter draws them.
struct ConsentFormText {
  std::string title;
  std::string body;
  int partners = 0;
};

class ConsentPresenter {
 public:
  virtual ~ConsentPresenter() = default;
  // Shows the form; `answered` is called once, on the main thread, with the user's choice.
  virtual void ShowConsentForm(const ConsentFormText& text, std::function<void(const ConsentChoice&)> answered) = 0;
};

class ConsentPlatform {
 public:
  virtual ~ConsentPlatform() = default;
  // Shows the form when the user has to answer it and it can be shown; `ready` runs once the
  // answer is stored, or at once (on the caller's thread) when no form is due.
  virtual void RequestConsent(std::function<void()> ready) = 0;
  virtual bool HasAnswer() = 0;
};

class SimConsentPlatform final : public ConsentPlatform {
 public:
  // The answer's own key, beside the TCF keys.
  static constexpr const char* kAnswerKey = "SimConsent_Answer";

  SimConsentPlatform(ar::Log& log, const ConsentSim& config, std::filesystem::path shared_prefs_file);

  void RequestConsent(std::function<void()> ready) override;
  bool HasAnswer() override;

  void SetPresenter(ConsentPresenter* presenter);
  // Stores `choice` as the TCF keys; false (after a warning naming the file) when it cannot.
  bool Store(const ConsentChoice& choice);
  int formsShown() const;

 private:
  ar::Log& log_;
  const ConsentSim config_;
  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  ConsentPresenter* presenter_ = nullptr;
  bool showing_ = false;
  int shown_ = 0;
};

}  // namespace sdk
