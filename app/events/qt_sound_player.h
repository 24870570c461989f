#pragma once
// The sound queue's player over Qt Multimedia: each file is loaded and played by a
// QSoundEffect on the sound thread, which waits in a local event loop until it ends.

#include <atomic>
#include <chrono>
#include <mutex>

#include "app/events/sound_play_queue.h"

class QEventLoop;

namespace VRK::KORV {

// Thread: Play on the sound thread; Abort from any thread. m_lock guards the loop pointer.
class CQtSoundPlayer final : public ISoundPlayer {
public:
    // No sound plays longer than this, whatever the file says.
    static constexpr std::chrono::milliseconds kLongestSound{30000};

    explicit CQtSoundPlayer(std::chrono::milliseconds longest = kLongestSound) : m_longest(longest) {}
    void Play(const std::string& path) override;
    void Abort() override;

private:
    std::chrono::milliseconds m_longest;
    std::mutex m_lock;
    QEventLoop* m_loop = nullptr;
    bool m_aborted = false;
    std::atomic<bool> m_failureLogged{false};
};

}  // namespace VRK::KORV
