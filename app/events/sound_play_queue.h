#pragma once
// The main frame's sound queue: names of wave files queued by the notification routing on
// the UI thread (or the dispatch thread) and played one after another by the sound thread,
// so the user interface never waits for a sound. A name stays in the list of queued names
// from its queueing until it has been played, so one sound never piles up.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VRK::KORV {

// Plays one wave file. Thread: the sound thread calls Play; any thread may call Abort.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Blocks until the sound has finished, could not be played, or Abort was called.
    virtual void Play(const std::string& path) = 0;
    // Ends a Play in progress and every later one at once; for good.
    virtual void Abort() = 0;
};

inline constexpr const char* kSoundsFolder = "Sounds";
inline constexpr const char* kDefaultSoundFile = "Default.wav";

// Thread: the queue and the list of queued names are shared by the pushing threads and the
// sound thread under State::lock; Start and Stop belong to the owner's thread (the UI thread).
class SoundPlayQueue {
public:
    static constexpr std::size_t kMaxQueued = 32;
    static constexpr std::chrono::milliseconds kWaitInterval{2000};
    static constexpr std::chrono::milliseconds kStopBound{2000};

    enum class QueueResult { Queued, Empty, Refused, AlreadyQueued, Full };

    // soundsFolder: where the names are looked up (the application folder's "Sounds").
    SoundPlayQueue(std::shared_ptr<ISoundPlayer> player, std::string soundsFolder);
    ~SoundPlayQueue();
    SoundPlayQueue(const SoundPlayQueue&) = delete;
    SoundPlayQueue& operator=(const SoundPlayQueue&) = delete;

    // Shortenable for tests: how long a pass an empty name held back waits, and Stop's bound.
    void SetIntervals(std::chrono::milliseconds wait, std::chrono::milliseconds stopBound);

    // Starts the sound thread once; false when it could not start (nothing will play).
    bool Start();
    // Drops what is queued, stops the player and ends the thread; returns within the stop
    // bound. False when the thread did not end in time: it is left to end on its own.
    bool Stop();
    bool IsRunning() const;

    // The routing's "queue a sound": a bare ".wav" name not already queued is added to the
    // list of queued names and pushed. Other names are logged and refused.
    QueueResult QueueSound(const std::string& name);
    // Appends to the play queue and wakes the thread (no checks: QueueSound is the door).
    void Push(const std::string& name);
    // The oldest queued name, empty when none.
    std::string Pop();

    std::vector<std::string> QueuedNames() const;
    // The file the name plays: the named file in the sounds folder, or the shipped default
    // when it is missing; empty when the default is missing too.
    std::string ResolvePath(const std::string& name) const;
    // A name the queue takes: plain (no folders), ending ".wav" (any case).
    static bool IsAcceptedSoundName(const std::string& name);

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable ended;
        bool signalled = false;
        bool running = true;
        bool threadEnded = false;
        std::deque<std::string> queue;
        std::list<std::string> queuedNames;  // m_lstSoundFiles
        std::chrono::milliseconds wait = kWaitInterval;
    };
    static void Run(std::shared_ptr<State> state, std::shared_ptr<ISoundPlayer> player, std::string folder);
    static std::string Resolve(const std::string& folder, const std::string& name);

    // Shared with the thread, which may outlive a Stop that timed out.
    std::shared_ptr<State> m_state;
    std::shared_ptr<ISoundPlayer> m_player;
    std::string m_folder;
    std::chrono::milliseconds m_stopBound = kStopBound;
    std::thread m_thread;
};

}  // namespace VRK::KORV
