// The toolkit's consent state and the user's TCF v2 consent as a consent-management tool stored
// it in the platform's default shared preferences ("IABTCF_gdprApplies", "IABTCF_TCString").
// Nothing is cached: each read goes to the preferences, so a consent tool writing later is seen.
// The state itself (CCPA_STRING, HAS_ATT_CONSENT) changes only in the consent step, which nothing
// calls on Android, so it keeps "consent granted, empty US privacy string". Main thread for the
// state; the readers may be called from any thread.
#pragma once

#include <string>

namespace Tarvik {

class Privacy {
 public:
  static std::string& CCPA_STRING();
  static bool& HAS_ATT_CONSENT();

  static int IS_GDPR_APPLICABLE() { return GetGDPRApplicable(); }
  static std::string TCString() { return GetTCF2String(); }
  // Does nothing on Android.
  static void OpenAppSettings();


 private:
  static int GetGDPRApplicable();
  static std::string GetTCF2String();
};

}  // namespace Tarvik
