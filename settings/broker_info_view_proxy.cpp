/*
 * Carries broker data from the session's thread to the dialog on the UI thread. Each hand-over
 * method converts its argument into a copy of its own and posts a call that owns that copy. The
 * posted call looks up the attached sink when it runs, so a dialog that has closed in the meantime
 * is not touched.
 */
#include "settings/broker_info_view_proxy.h"

#include <QMetaObject>

#include "ui/posted_call.h"

namespace VRK::Settings {

SegmentRow SegmentRowOf(const VRK::Net::BrokerSegmentItem& item)
{
    SegmentRow row;
    row.Segment = FieldText(item.Exchange);
    row.MemberCode = item.MemberID;
    row.RegistrationNo = item.Field55379;
    row.Deleted = 0;
    return row;
}

LinkRow LinkRowOf(const VRK::Net::BrokerLinkItem& item)
{
    LinkRow row;
    row.Name = item.Name;
    row.Site = item.Field55351;
    row.Deleted = 0;
    return row;
}

VRK::Net::BrokerInfoRecord WholeCharacters(const VRK::Net::BrokerInfoRecord& record)
{
    // An array with no zero in its N bytes is read as at most N - 1 bytes, the length the new
    // record can hold with its closing zero: 16 letters in a 16-byte array become 15.
    return MakeBrokerInfoRecord(record.BrokerName, record.FirmName, FieldText(record.AddressLine1),
                                FieldText(record.AddressLine2), FieldText(record.Email), FieldText(record.Telephone),
                                record.CdslDpID, record.NsdlDpID, record.WebsiteLink, record.BankDetailsLink);
}

CBrokerInfoViewProxy::CBrokerInfoViewProxy(QObject* parent) : QObject(parent) {}

CBrokerInfoViewProxy::~CBrokerInfoViewProxy() = default;

void CBrokerInfoViewProxy::Attach(IBrokerInfoSink* sink)
{
    m_sink = sink;
    // Workers read this flag and never the pointer, which is why the pointer can stay a plain
    // member.
    m_open.store(sink != nullptr, std::memory_order_release);
}

void CBrokerInfoViewProxy::Detach(IBrokerInfoSink* sink)
{
    // If a new dialog attached before the old one detached, the old one's call must not cut off
    // the new one.
    if (m_sink != sink)
        return;
    m_sink = nullptr;
    m_open.store(false, std::memory_order_release);
}

template <typename Fn>
void CBrokerInfoViewProxy::Post(Fn fn)
{
    // Queued to the proxy's own thread; the sink is looked up there, at delivery.
    VRK::UI::PostCall(this, [this, fn = std::move(fn)] {
        // IsOpen may have been true when the call was posted, so the sink is tested again here.
        if (m_sink != nullptr)
            fn(*m_sink);
    });
}

void CBrokerInfoViewProxy::ShowBrokerInfo(const VRK::Net::BrokerInfoRecord& record)
{
    // The copy is made in the capture, on the calling thread, so the queued call does not depend
    // on the caller's record still existing.
    Post([copy = WholeCharacters(record)](IBrokerInfoSink& sink) { sink.ShowBrokerInfo(copy); });
}

void CBrokerInfoViewProxy::UpdateSegmentGrid(const VRK::Net::BrokerSegmentItem& item)
{
    Post([row = SegmentRowOf(item)](IBrokerInfoSink& sink) { sink.UpdateSegmentGrid(row); });
}

void CBrokerInfoViewProxy::UpdateLinkGrid(const VRK::Net::BrokerLinkItem& item)
{
    Post([row = LinkRowOf(item)](IBrokerInfoSink& sink) { sink.UpdateLinkGrid(row); });
}

void CBrokerInfoViewProxy::RefreshGrids()
{
    Post([](IBrokerInfoSink& sink) { sink.RefreshGrids(); });
}

}  // namespace VRK::Settings
