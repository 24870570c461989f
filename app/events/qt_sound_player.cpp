#include "app/events/qt_sound_player.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include "base/log/vrk_log.h"

namespace VRK::KORV {

void CQtSoundPlayer::Play(const std::string& path)
{
    if (QCoreApplication::instance() == nullptr)
        return;
    QEventLoop loop;
    QSoundEffect effect;
    bool started = false;
    bool failed = false;
    QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect.status() == QSoundEffect::Error) {
            failed = true;
            loop.quit();
        } else if (effect.status() == QSoundEffect::Ready && !started) {
            started = true;
            effect.play();
        }
    });
    QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
        if (started && !effect.isPlaying())
            loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::lock_guard lock(m_lock);
        if (m_aborted)
            return;
        m_loop = &loop;
    }
    effect.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    guard.start(m_longest);
    if (!failed)
        loop.exec();
    {
        std::lock_guard lock(m_lock);
        m_loop = nullptr;
    }
    effect.stop();
    // A machine without audio fails every sound: say so once, not for each.
    if (failed && !m_failureLogged.exchange(true))
        VRK::Util::CVRKLog::Log("Sounds cannot be played (no audio output or an unreadable file)", 0,
                                "CQtSoundPlayer::Play", __LINE__);
}

void CQtSoundPlayer::Abort()
{
    std::lock_guard lock(m_lock);
    m_aborted = true;
    if (m_loop != nullptr)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

}  // namespace VRK::KORV
