// Starts the social SDK (toolkit only). Failures are logged and never stop the start-up chain.
#pragma once

namespace Tarvik {

class FacebookInitializer {
 public:
  static void Initialize();

 private:
  static void OnFBInitialization();
};

}  // namespace Tarvik
