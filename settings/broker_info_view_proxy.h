#pragma once
// The session's road to the broker information dialog. The session's handlers run on its
// work-pool thread and hold one long-lived proxy; the proxy hands copies of what they read
// to the UI thread, where they reach whichever broker dialog is open, or are dropped when
// none is (it closed while they were on their way).

#include <QObject>

#include <atomic>

#include "net/access/session_seams.h"
#include "settings/broker_info_messages.h"

namespace VRK::Settings {

// What the open dialog takes. Thread: the UI thread.
class IBrokerInfoSink {
public:
    virtual ~IBrokerInfoSink() = default;
    virtual void ShowBrokerInfo(const VRK::Net::BrokerInfoRecord& record) = 0;
    virtual void UpdateSegmentGrid(const SegmentRow& row) = 0;
    virtual void UpdateLinkGrid(const LinkRow& row) = 0;
    virtual void RefreshGrids() = 0;
};

// The record types of the session, as the dialog's grids keep them (texts cut where a
// character would be split).
SegmentRow SegmentRowOf(const VRK::Net::BrokerSegmentItem& item);
LinkRow LinkRowOf(const VRK::Net::BrokerLinkItem& item);
VRK::Net::BrokerInfoRecord WholeCharacters(const VRK::Net::BrokerInfoRecord& record);

// Thread: made on the UI thread and lives there; IsOpen and the hand-over calls come from
// any thread, Attach and Detach on the UI thread. m_open is the only state a worker reads.
class CBrokerInfoViewProxy final : public QObject, public VRK::Net::IBrokerInfoView {
    Q_OBJECT
public:
    explicit CBrokerInfoViewProxy(QObject* parent = nullptr);
    ~CBrokerInfoViewProxy() override;

    // The dialog that takes the hand-overs from now on (one at a time); Detach only
    // forgets the dialog it is given.
    void Attach(IBrokerInfoSink* sink);
    void Detach(IBrokerInfoSink* sink);

    bool IsOpen() const override { return m_open.load(std::memory_order_acquire); }
    void ShowBrokerInfo(const VRK::Net::BrokerInfoRecord& record) override;
    void UpdateSegmentGrid(const VRK::Net::BrokerSegmentItem& item) override;
    void UpdateLinkGrid(const VRK::Net::BrokerLinkItem& item) override;
    void RefreshGrids() override;

private:
    template <typename Fn>
    void Post(Fn fn);

    std::atomic<bool> m_open{false};
    IBrokerInfoSink* m_sink = nullptr;  // UI thread only
};

}  // namespace VRK::Settings
