// The sound queue: which names it takes, that each plays once in order, the shipped default
// for a missing file, the bound, and a Stop that returns in time while the player hangs.
#include "app/events/sound_play_queue.h"

#include "app/events/qt_sound_player.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "events_test_support.h"

using namespace VRK::KORV;
using namespace std::chrono_literals;
using VRK::KORV::Test::TempFolder;

namespace {

// Records what it plays; optionally holds each Play until released.
class RecordingPlayer : public ISoundPlayer {
public:
    void Play(const std::string& path) override
    {
        std::unique_lock lock(m_lock);
        m_played.push_back(path);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_hold || m_aborted || m_released; });
    }
    void Abort() override
    {
        std::lock_guard lock(m_lock);
        m_aborted = true;
        m_changed.notify_all();
    }
    void Hold() { m_hold = true; }
    void Release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    bool WaitPlayed(std::size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 5s, [&] { return m_played.size() >= count; });
    }
    std::vector<std::string> Played()
    {
        std::lock_guard lock(m_lock);
        return m_played;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_played;
    bool m_hold = false;
    bool m_aborted = false;
    bool m_released = false;
};

// A player that never ends a sound, Abort or not (a wedged audio device).
class NeverEndingPlayer : public ISoundPlayer {
public:
    void Play(const std::string&) override
    {
        std::unique_lock lock(m_lock);
        m_playing = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_freed; });
    }
    void Abort() override {}
    bool WaitPlaying()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 5s, [&] { return m_playing; });
    }
    void Free()
    {
        std::lock_guard lock(m_lock);
        m_freed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_playing = false;
    bool m_freed = false;
};

// Polls a condition another thread makes true (a bound against a hang, not a timing).
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class Sounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        Touch("a.wav");
        Touch("b.wav");
        Touch(kDefaultSoundFile);
    }
    void Touch(const std::string& name) { std::ofstream(dir.path / name) << "RIFF"; }
    std::string Path(const std::string& name) { return (dir.path / name).string(); }

    TempFolder dir;
};

TEST_F(Sounds, NameRules)
{
    struct Case {
        const char* name;
        SoundPlayQueue::QueueResult result;
    };
    const Case cases[] = {
        {"", SoundPlayQueue::QueueResult::Empty},
        {"../x.wav", SoundPlayQueue::QueueResult::Refused},
        {"a/b.wav", SoundPlayQueue::QueueResult::Refused},
        {"/etc/x.wav", SoundPlayQueue::QueueResult::Refused},
        {"x.mp3", SoundPlayQueue::QueueResult::Refused},
        {".wav", SoundPlayQueue::QueueResult::Refused},
        {"bell\n.wav", SoundPlayQueue::QueueResult::Refused},
        {"a.wav", SoundPlayQueue::QueueResult::Queued},
        {"LOUD.WAV", SoundPlayQueue::QueueResult::Queued},
        {"missing.wav", SoundPlayQueue::QueueResult::Queued},
        {"a.wav", SoundPlayQueue::QueueResult::AlreadyQueued},
    };
    SoundPlayQueue queue(std::make_shared<RecordingPlayer>(), dir.path.string());
    for (const Case& c : cases)
        EXPECT_EQ(queue.QueueSound(c.name), c.result) << c.name;
    EXPECT_EQ(queue.QueuedNames(), (std::vector<std::string>{"a.wav", "LOUD.WAV", "missing.wav"}));
}

TEST_F(Sounds, AMissingFilePlaysTheShippedDefault)
{
    SoundPlayQueue queue(std::make_shared<RecordingPlayer>(), dir.path.string());
    EXPECT_EQ(queue.ResolvePath("a.wav"), Path("a.wav"));
    EXPECT_EQ(queue.ResolvePath("missing.wav"), Path(kDefaultSoundFile));
    std::filesystem::remove(dir.path / kDefaultSoundFile);
    EXPECT_EQ(queue.ResolvePath("missing.wav"), "");
}

TEST_F(Sounds, PlaysInOrderOnceEachAndForgetsThePlayedNames)
{
    auto player = std::make_shared<RecordingPlayer>();
    SoundPlayQueue queue(player, dir.path.string());
    queue.SetIntervals(10ms, 2s);
    // Queued before the start: played in the first pass.
    EXPECT_EQ(queue.QueueSound("a.wav"), SoundPlayQueue::QueueResult::Queued);
    EXPECT_EQ(queue.QueueSound("a.wav"), SoundPlayQueue::QueueResult::AlreadyQueued);
    EXPECT_EQ(queue.QueueSound("missing.wav"), SoundPlayQueue::QueueResult::Queued);
    EXPECT_EQ(queue.QueueSound("b.wav"), SoundPlayQueue::QueueResult::Queued);
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(player->WaitPlayed(3));
    EXPECT_EQ(player->Played(), (std::vector<std::string>{Path("a.wav"), Path(kDefaultSoundFile), Path("b.wav")}));
    EXPECT_TRUE(WaitUntil([&] { return queue.QueuedNames().empty(); }));
    // Played, so it may be queued again.
    EXPECT_EQ(queue.QueueSound("a.wav"), SoundPlayQueue::QueueResult::Queued);
    ASSERT_TRUE(player->WaitPlayed(4));
    EXPECT_TRUE(queue.Stop());
}

TEST_F(Sounds, AnEmptyNameEndsThePassAndTheRestPlaysAtTheNextWake)
{
    auto player = std::make_shared<RecordingPlayer>();
    SoundPlayQueue queue(player, dir.path.string());
    queue.SetIntervals(10ms, 2s);
    queue.Push("");
    queue.Push("a.wav");
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(player->WaitPlayed(1));
    EXPECT_EQ(player->Played(), std::vector<std::string>{Path("a.wav")});
}

TEST_F(Sounds, AtMostThirtyTwoWait)
{
    SoundPlayQueue queue(std::make_shared<RecordingPlayer>(), dir.path.string());
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(queue.QueueSound("s" + std::to_string(i) + ".wav"), SoundPlayQueue::QueueResult::Queued);
    EXPECT_EQ(queue.QueueSound("one-more.wav"), SoundPlayQueue::QueueResult::Full);
    EXPECT_EQ(queue.QueuedNames().size(), 32u);
}

TEST_F(Sounds, StopDropsTheQueueAndAbortsTheSoundPlaying)
{
    auto player = std::make_shared<RecordingPlayer>();
    player->Hold();
    SoundPlayQueue queue(player, dir.path.string());
    queue.SetIntervals(10ms, 2s);
    queue.QueueSound("a.wav");
    queue.QueueSound("b.wav");
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(player->WaitPlayed(1));
    EXPECT_TRUE(queue.Stop());
    EXPECT_EQ(player->Played().size(), 1u);  // b.wav was dropped
    EXPECT_TRUE(queue.QueuedNames().empty());
}

TEST_F(Sounds, StopReturnsInItsBoundWhileThePlayerNeverEnds)
{
    auto player = std::make_shared<NeverEndingPlayer>();
    {
        SoundPlayQueue queue(player, dir.path.string());
        queue.SetIntervals(10ms, 50ms);
        queue.QueueSound("a.wav");
        ASSERT_TRUE(queue.Start());
        ASSERT_TRUE(player->WaitPlaying());
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(queue.Stop());
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    }
    // The queue is gone; the thread it left behind still finds its state when it wakes.
    player->Free();
}

TEST_F(Sounds, AQueueNeverStartedStopsAtOnce)
{
    SoundPlayQueue queue(std::make_shared<RecordingPlayer>(), dir.path.string());
    EXPECT_TRUE(queue.Stop());
    EXPECT_FALSE(queue.Start());
}

}  // namespace

namespace {

TEST(QtSoundPlayer, AnUnplayableFileReturnsAndAnAbortedPlayerPlaysNothing)
{
    VRK::KORV::Test::App();
    TempFolder dir;
    CQtSoundPlayer player(2s);
    const auto before = std::chrono::steady_clock::now();
    player.Play((dir.path / "missing.wav").string());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    player.Abort();
    player.Play((dir.path / "missing.wav").string());  // returns at once
}

}  // namespace
