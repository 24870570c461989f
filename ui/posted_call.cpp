#include "ui/posted_call.h"

#include <QCoreApplication>

namespace VRK::UI {

namespace {

// Recursive: a post made while an event is being delivered on the same thread nests.
// Process-wide because Qt calls AcquireHandOff through its table of plain function pointers,
// which carries no context, and every poster of the process must order against it.
std::recursive_mutex& HandOffLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Qt calls it at the start of every event delivery, on the delivering thread, before the
// application's event filters. Taking the posters' lock orders the delivery after the post
// that queued the event. Never handles the event.
bool AcquireHandOff(void**)
{
    std::lock_guard guard(HandOffLock());
    return false;
}

// Installed while the process is still one thread (static initialisation): Qt's table of
// hooks has no lock of its own. Any program that posts through this file installs it.
const bool g_hookInstalled =
    kRaceDetector && QInternal::registerCallback(QInternal::EventNotifyCallback, AcquireHandOff);

}  // namespace

CPostHandOff::CPostHandOff()
{
    if constexpr (kRaceDetector)
        HandOffLock().lock();
}

CPostHandOff::~CPostHandOff()
{
    if constexpr (kRaceDetector)
        HandOffLock().unlock();
}

bool PostCall(QObject* context, std::function<void()> work)
{
    (void)g_hookInstalled;
    CPostHandOff handOff;
    return QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

}  // namespace VRK::UI
