#pragma once
// Work handed from one thread to another through Qt's event queue, in a form the race
// detector can follow.
//
// Qt hands a posted event over under its own locks, and Qt is not built with the detector,
// so the detector sees the poster's writes (the event or closure it built, the values it
// captured) and the receiver's reads with nothing between them, and reports a race that is
// not there. In a build with the detector every post made through PostedCallLock holds one
// lock of ours, and every event delivery of the process takes that lock first (through Qt's
// notify hook, before any event filter reads the event); the detector sees the lock and so
// the hand-over. In other builds the lock is never taken and the hook is not installed.

#include <QObject>
#include <functional>
#include <mutex>

namespace VRK::UI {

// Whether this build runs under the race detector.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kRaceDetector = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kRaceDetector = true;
#else
inline constexpr bool kRaceDetector = false;
#endif
#else
inline constexpr bool kRaceDetector = false;
#endif

// Held around a queued post (QCoreApplication::postEvent, a queued invokeMethod) under the
// race detector; does nothing otherwise. Only around posts that return at once: a blocking
// queued call must not hold it, as the receiving thread takes it to deliver.
class CPostHandOff {
public:
    CPostHandOff();
    ~CPostHandOff();
    CPostHandOff(const CPostHandOff&) = delete;
    CPostHandOff& operator=(const CPostHandOff&) = delete;
};

// Runs work on the thread of context, queued from any thread; dropped (and its captures
// freed) with context. False when Qt refused the post.
bool PostCall(QObject* context, std::function<void()> work);

}  // namespace VRK::UI
