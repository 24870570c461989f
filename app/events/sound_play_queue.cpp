#include "app/events/sound_play_queue.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>

#include "base/log/vrk_log.h"
#include "platform/file_util.h"

namespace VRK::KORV {
namespace {

using VRK::Util::CVRKLog;

bool EndsWithWav(const std::string& name)
{
    static constexpr std::string_view kWav = ".wav";
    if (name.size() <= kWav.size())
        return false;
    return std::equal(kWav.begin(), kWav.end(), name.end() - static_cast<std::ptrdiff_t>(kWav.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The name as a log line may show it: printable, at most 64 characters.
std::string Printable(const std::string& name)
{
    std::string out;
    for (char c : name.substr(0, 64))
        out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}

}  // namespace

SoundPlayQueue::SoundPlayQueue(std::shared_ptr<ISoundPlayer> player, std::string soundsFolder)
    : m_state(std::make_shared<State>()), m_player(std::move(player)), m_folder(std::move(soundsFolder))
{}

SoundPlayQueue::~SoundPlayQueue() { Stop(); }

void SoundPlayQueue::SetIntervals(std::chrono::milliseconds wait, std::chrono::milliseconds stopBound)
{
    std::lock_guard lock(m_state->lock);
    m_state->wait = wait;
    m_stopBound = stopBound;
}

bool SoundPlayQueue::Start()
{
    if (m_thread.joinable() || !m_player)
        return false;
    {
        std::lock_guard lock(m_state->lock);
        if (!m_state->running)
            return false;
    }
    try {
        m_thread = std::thread(&SoundPlayQueue::Run, m_state, m_player, m_folder);
    } catch (const std::system_error& e) {
        CVRKLog::Log("Sound thread not started", e.code().value(), "SoundPlayQueue::Start", __LINE__);
        std::lock_guard lock(m_state->lock);
        m_state->running = false;
        return false;
    }
    return true;
}

bool SoundPlayQueue::Stop()
{
    {
        std::lock_guard lock(m_state->lock);
        m_state->running = false;
        m_state->queue.clear();
        m_state->queuedNames.clear();
        m_state->signalled = true;
    }
    m_state->wake.notify_all();
    if (!m_thread.joinable())
        return true;
    if (m_player)
        m_player->Abort();
    bool ended;
    {
        std::unique_lock lock(m_state->lock);
        ended = m_state->ended.wait_for(lock, m_stopBound, [&] { return m_state->threadEnded; });
    }
    if (ended) {
        m_thread.join();
        return true;
    }
    // The thread holds its own references to the state and the player.
    CVRKLog::Log("Sound thread did not end in time; left to end on its own", 0, "SoundPlayQueue::Stop", __LINE__);
    m_thread.detach();
    return false;
}

bool SoundPlayQueue::IsRunning() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->running && m_thread.joinable();
}

bool SoundPlayQueue::IsAcceptedSoundName(const std::string& name)
{
    return VRK::Platform::IsPlainFileName(name) && EndsWithWav(name);
}

SoundPlayQueue::QueueResult SoundPlayQueue::QueueSound(const std::string& name)
{
    if (name.empty())
        return QueueResult::Empty;
    if (!IsAcceptedSoundName(name)) {
        const std::string line = "Sound name refused (not a plain .wav name): " + Printable(name);
        CVRKLog::Log(line.c_str(), 0, "SoundPlayQueue::QueueSound", __LINE__);
        return QueueResult::Refused;
    }
    {
        std::lock_guard lock(m_state->lock);
        if (std::find(m_state->queuedNames.begin(), m_state->queuedNames.end(), name) != m_state->queuedNames.end())
            return QueueResult::AlreadyQueued;
        if (m_state->queuedNames.size() >= kMaxQueued) {
            const std::string line = "Sound dropped, the sound queue is full: " + name;
            CVRKLog::Log(line.c_str(), 0, "SoundPlayQueue::QueueSound", __LINE__);
            return QueueResult::Full;
        }
        m_state->queuedNames.push_back(name);
        m_state->queue.push_back(name);
        m_state->signalled = true;
    }
    m_state->wake.notify_one();
    return QueueResult::Queued;
}

void SoundPlayQueue::Push(const std::string& name)
{
    {
        std::lock_guard lock(m_state->lock);
        m_state->queue.push_back(name);
        m_state->signalled = true;
    }
    m_state->wake.notify_one();
}

std::string SoundPlayQueue::Pop()
{
    std::lock_guard lock(m_state->lock);
    if (m_state->queue.empty())
        return {};
    std::string name = std::move(m_state->queue.front());
    m_state->queue.pop_front();
    return name;
}

std::vector<std::string> SoundPlayQueue::QueuedNames() const
{
    std::lock_guard lock(m_state->lock);
    return {m_state->queuedNames.begin(), m_state->queuedNames.end()};
}

std::string SoundPlayQueue::ResolvePath(const std::string& name) const { return Resolve(m_folder, name); }

std::string SoundPlayQueue::Resolve(const std::string& folder, const std::string& name)
{
    if (IsAcceptedSoundName(name)) {
        std::string path = VRK::Platform::JoinPath(folder, name);
        if (VRK::Platform::FileExists(path))
            return path;
    }
    std::string fallback = VRK::Platform::JoinPath(folder, kDefaultSoundFile);
    return VRK::Platform::FileExists(fallback) ? fallback : std::string();
}

void SoundPlayQueue::Run(std::shared_ptr<State> state, std::shared_ptr<ISoundPlayer> player, std::string folder)
{
    pthread_setname_np(pthread_self(), "sounds");
    std::unique_lock lock(state->lock);
    while (state->running) {
        // Idle, the thread sleeps until a sound is queued; what an empty name held back
        // for the next pass is looked at again after the wait.
        if (state->queue.empty())
            state->wake.wait(lock, [&] { return state->signalled; });
        else
            state->wake.wait_for(lock, state->wait, [&] { return state->signalled; });
        state->signalled = false;
        while (state->running && !state->queue.empty()) {
            std::string name = std::move(state->queue.front());
            state->queue.pop_front();
            if (name.empty())
                break;  // an empty name ends the pass; the rest waits for the next
            lock.unlock();
            const std::string path = Resolve(folder, name);
            if (path.empty())
                CVRKLog::Log("Sound not played: neither the file nor Default.wav is in Sounds", 0,
                             "SoundPlayQueue::Run", __LINE__);
            else
                player->Play(path);
            lock.lock();
            auto it = std::find(state->queuedNames.begin(), state->queuedNames.end(), name);
            if (it != state->queuedNames.end())
                state->queuedNames.erase(it);
        }
    }
    state->threadEnded = true;
    lock.unlock();
    state->ended.notify_all();
}

}  // namespace VRK::KORV
