// Master time stamps by exchange, the holiday calendar's records and the underlying
// master request: members of the session's download sequence.
#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/holiday_calendar.h"
#include "net/access/load_threads.h"
#include "net/access/message_sequence.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

constexpr const char* kUnderlyingRequestText = "UnderLineMaster Request ";

}  // namespace

// Reads one message of exchange and stamp records into the map of the given kind. A record is
// stored when its group end arrives, so values after the last group end are dropped.
void CDownloadSequence::OnTimeStamps(DownloadKind kind, CTagValueReader& reader)
{
    std::string exchange;
    std::int64_t stamp = 0;
    // Held for the whole message, so the batch flag, the snapshot and the new stamps change
    // together.
    std::lock_guard guard(m_lock);
    std::map<std::string, std::int64_t>& times = TimesLocked(kind);
    bool& batch = m_batch[static_cast<int>(kind)];
    if (!batch) {
        // The first stamp of a batch: keep the stamps as they stood before it.
        m_previousTimes = times;
        // Nothing here lowers the flag again, so later messages of the same batch leave the
        // snapshot alone.
        batch = true;
    }
    // Values carry over from one record to the next.
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Exchange:
            reader.GetStdString(exchange);
            if (exchange.size() > VRK::KORV::kMaxSegmentNameLength)
                exchange.resize(VRK::KORV::kMaxSegmentNameLength);
            break;
        case Tag::DateTime:
            reader.Get(Tag::DateTime, stamp);
            break;
        case Tag::GroupEnd:
            // With A and 100 in the first record and only B in the second, both exchanges get 100.
            // A repeated exchange keeps its last stamp.
            times[exchange] = stamp;
            // The other kinds also have the exchange's state put back to 0, even when its stamp
            // has not changed.
            if (kind != DownloadKind::Master)
                StatesLocked(kind)[exchange] = 0;
            break;
        default:
            break;
        }
    }
}

void CDownloadSequence::OnMasterTime(CTagValueReader& reader) { OnTimeStamps(DownloadKind::Master, reader); }

void CDownloadSequence::OnSymbolInfoTime(CTagValueReader& reader) { OnTimeStamps(DownloadKind::SymbolInfo, reader); }

void CDownloadSequence::OnVolatilityTime(CTagValueReader& reader) { OnTimeStamps(DownloadKind::Volatility, reader); }

void CDownloadSequence::OnHoliday(CTagValueReader& reader) { m_ctx.Holidays->Put(ReadHolidayRecord(reader)); }

void CDownloadSequence::SendUnderlyingMasterRequest(std::int64_t serverStamp)
{
    RequestProgress(kUnderlyingRequestText);
    VRK::KORV::CVRKUnderLineMaster& store = m_ctx.Stores->Underlying;
    // The file is opened for the server's stamp before the last sequence is read, since the
    // request must carry the number that belongs to the opened store.
    store.OpenFile(serverStamp);
    const std::int32_t sequence = store.GetLastSequence();
    CTagValueMessage message;
    message.Add(Tag::MessageCode, MSG_UNDERLINE_MASTER_REQUEST);
    message.Add(Tag::Sequence, sequence);
    VRK::Util::CVRKLog::Print("UnderLineMasterRequest SeqID: #i", false, sequence);
    Send(message);
}

}  // namespace VRK::Net
