#include "app/events/damaged_file_notices.h"

#include <mutex>

#include "app/events/damaged_file_notice_rules.h"

namespace VRK::KORV {

// Shared with the scheduled showings, which may run after this object is gone.
struct CDamagedFileNotices::State {
    explicit State(DamagedFileNoticeServices s) : services(std::move(s)), rules(services.AppFolder, services.QuietMs) {}
    DamagedFileNoticeServices services;
    std::mutex lock;
    CDamagedFileNoticeRules rules;
};

CDamagedFileNotices::CDamagedFileNotices(DamagedFileNoticeServices services)
    : m_state(std::make_shared<State>(std::move(services)))
{}

CDamagedFileNotices::~CDamagedFileNotices() { Detach(); }

void CDamagedFileNotices::Attach()
{
    m_attached = true;
    VRK::Base::SetDamagedFileSink(this);
}

void CDamagedFileNotices::Detach()
{
    if (!m_attached)
        return;
    m_attached = false;
    VRK::Base::SetDamagedFileSink(nullptr);
}

void CDamagedFileNotices::OnDamagedFile(const VRK::Base::DamagedFileReport& report)
{
    std::int64_t wait = 0;
    {
        std::lock_guard guard(m_state->lock);
        const std::int64_t now = m_state->services.NowMs ? m_state->services.NowMs() : 0;
        m_state->rules.Add(report, now);
        wait = m_state->rules.WaitMs(now);
    }
    if (!m_state->services.Later) {
        ShowWhenDue(m_state);
        return;
    }
    std::weak_ptr<State> weak = m_state;
    m_state->services.Later(wait, [weak] {
        if (const std::shared_ptr<State> state = weak.lock())
            ShowWhenDue(state);
    });
}

void CDamagedFileNotices::ShowWhenDue(const std::shared_ptr<State>& state)
{
    std::string text;
    std::int64_t wait = 0;
    {
        std::lock_guard guard(state->lock);
        const std::int64_t now = state->services.NowMs ? state->services.NowMs() : 0;
        wait = state->rules.WaitMs(now);
        if (wait == 0 || !state->services.Later)
            text = state->rules.Take();
    }
    // A later report waits for its own showing; a timer that fired early waits again.
    if (text.empty()) {
        if (wait > 0 && state->services.Later) {
            std::weak_ptr<State> weak = state;
            state->services.Later(wait, [weak] {
                if (const std::shared_ptr<State> again = weak.lock())
                    ShowWhenDue(again);
            });
        }
        return;
    }
    if (state->services.Show)
        state->services.Show(text);
}

}  // namespace VRK::KORV
