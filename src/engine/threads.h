// Whether this build may start threads of its own. The browser build for pages that are not
// cross-origin isolated cannot (the browser gives no shared memory there): in it the SDK
// stand-ins run their due work from the main loop, and a routine's worker task runs on the main
// thread when its routine waits for it (SleepUnlessStopped then reports a stop at once rather
// than hold up the page).
#pragma once

namespace ar {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreads = false;
#else
inline constexpr bool kThreads = true;
#endif

}  // namespace ar
