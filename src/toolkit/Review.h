// Asks the platform's in-app review service for its rating dialog: a two-stage flow (request a
// ticket, launch the dialog with it) that never blocks the main thread. Each stage is waited for by
// a worker thread polling every 200 ms (in the browser the frame asks the poll at those times);
// the flow resumes on the main thread. One flow at a time.
// A flow still waiting when the toolkit is uninstalled is stopped, poll and all.
#pragma once

#include "engine/ref.h"
#include "engine/routine.h"
#include "sdk/review_service.h"

namespace Tarvik {

class MainThreadDispatcher;

class Review {
 public:
  static void RequestReview();
  static bool isWorking();

 private:
  static ar::Routine ShowReview();
};

}  // namespace Tarvik
