#include "trades/bonus_split_profile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/app_paths.h"
#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"

namespace VRK::KORV {
namespace {

constexpr const char* kFolder = "Data/Profile/BonusSplit";
constexpr std::array<std::string_view, kActionOperators> kOperatorNames = {"BONUS", "DIVIDEND", "SPLIT", "RIGHTS",
                                                                           "Symbol Change"};

// The text, a zero and filler up to the width; a text of the width or longer fills it whole.
void AddFullText(VRK::Base::CTagValueMessage& m, std::uint16_t tag, const std::string& text, std::size_t width)
{
    std::array<char, kActionExchangeWidth> field{};
    std::memcpy(field.data(), text.data(), std::min(text.size(), width));
    m.AddBytes(tag, field.data(), static_cast<std::uint16_t>(width));
}

void ReadText(VRK::Base::CTagValueReader& r, std::string& text, std::size_t width)
{
    std::string value;
    if (r.GetStdString(value))
        text = value.substr(0, std::min(value.size(), width));
}

void Log(const std::string& text, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CBonusSplitProfile::Load", line);
}

}  // namespace

std::string_view ActionOperatorName(std::int32_t op)
{
    return op >= 0 && op < kActionOperators ? kOperatorNames[static_cast<std::size_t>(op)] : std::string_view{};
}

VRK::Base::CTagValueMessage EncodeActionRecord(const CorporateActionRecord& r)
{
    VRK::Base::CTagValueMessage m(VRK::Base::kTagValueModePlain);
    m.Add(Tag::MessageCode, kCorporateActionCode);
    m.Add(Tag::RecordNumber, r.RecNo);
    AddFullText(m, Tag::ActionDateText, r.DateText, kActionDateWidth);
    AddFullText(m, Tag::Exchange, r.Exchange, kActionExchangeWidth);
    AddFullText(m, Tag::Symbol, r.Symbol, kActionSymbolWidth);
    AddFullText(m, Tag::ActionNewSymbol, r.NewSymbol, kActionSymbolWidth);
    m.Add(Tag::ActionOperatorCode, r.Operator);
    m.Add(Tag::ActionFirstRatio, r.FirstRatio);
    m.Add(Tag::ActionSecondRatio, r.SecondRatio);
    m.Add(Tag::Price, r.Dividend);
    m.Add(Tag::Deleted, r.Deleted);
    m.Finish();
    return m;
}

CBonusSplitProfile::~CBonusSplitProfile() { Close(); }

bool CBonusSplitProfile::Load(const std::string& name, bool load)
{
    std::string folder;
    if (m_root.empty()) {
        folder = VRK::Util::MakeAppFolderPath(kFolder);
    } else {
        folder = VRK::Platform::JoinPath(m_root, kFolder);
        VRK::Platform::CreateFolderPath(folder);
    }
    SetFileName(folder, name, false);
    if (folder.empty() || !Open(true, "r+b", "w+b", VRK::Base::kShareDenyWrite) || !load)
        return true;

    std::lock_guard lock(m_mutex);
    m_read.clear();
    m_recordsRead = 0;
    m_live.clear();
    m_recordsLeftOut = 0;
    ReadSlots();
    // Told before the file is laid out anew, so the copy holds it as it was found.
    if (m_recordsLeftOut > 0)
        VRK::Base::ReportDamagedFileWithCopy(
            GetFullPath(),
            VRK::Base::CountText(m_recordsLeftOut, "record cannot be read and is", "records cannot be read and are") +
                " left out; " + VRK::Base::CountText(m_recordsRead, "action read is", "actions read are") + " loaded");
    const std::int64_t size = GetSize();
    std::int32_t highest = -1;
    for (const auto& [recNo, record] : m_read)
        highest = std::max(highest, recNo);
    m_nextRecNo =
        std::max<std::int64_t>(highest + 1, (size + static_cast<std::int64_t>(kCorporateActionRecordSize) - 1) /
                                                static_cast<std::int64_t>(kCorporateActionRecordSize));

    if (size != static_cast<std::int64_t>(m_recordsRead * kCorporateActionRecordSize)) {
        // The old bytes stay whole in the dated backup; the list then holds the numbers the
        // records have in the new file, so a later write lands in the right slot.
        if (BeginRewrite()) {
            LiveActionList renumbered;
            std::int32_t next = 0;
            bool written = true;
            for (auto [recNo, record] : m_read) {
                record.RecNo = next++;
                // The store's lock is held: the write must not take it again.
                if (!WriteSlotLocked(record)) {
                    written = false;
                    break;
                }
                if (!record.Deleted)
                    renumbered.emplace(record.RecNo, record);
            }
            if (written && CommitRewrite()) {
                m_live = std::move(renumbered);
                m_nextRecNo = next;
            } else {
                // Every action keeps the slot it holds in the file, and new ones go after
                // every slot of it (m_nextRecNo above).
                AbortRewrite();
                Log("the corporate-action store was not rebuilt, the file stays as it was: " + GetFullPath(),
                    __LINE__);
            }
        } else {
            Log("the corporate-action store could not start its rebuild, the file stays as it was: " + GetFullPath(),
                __LINE__);
        }
    }
    m_read.clear();
    return true;
}

void CBonusSplitProfile::ReadSlots()
{
    SeekStart();
    const std::int64_t size = GetSize();
    if (size <= 0)
        return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    SeekStart();
    bytes.resize(static_cast<std::size_t>(Read(bytes.data(), bytes.size())));
    for (std::size_t at = 0; at < bytes.size(); at += kCorporateActionRecordSize) {
        m_slot = static_cast<std::int64_t>(at / kCorporateActionRecordSize);
        const std::size_t length = std::min(kCorporateActionRecordSize, bytes.size() - at);
        VRK::Base::CTagValueReader reader(bytes.data() + at, length);
        if (length < kCorporateActionRecordSize || !reader.Frame() || reader.GetSkipped() != 0 ||
            reader.GetEnd() != kCorporateActionRecordSize || !VRK::Base::IsWholeRecord(reader)) {
            Log("corporate-action record skipped, torn or unreadable, slot " + std::to_string(m_slot), __LINE__);
            // A slot never written reads as zeros: no action was lost there.
            if (std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + length),
                            [](std::uint8_t b) { return b != 0; }))
                ++m_recordsLeftOut;
            continue;
        }
        OnRecord(reader);
    }
}

bool CBonusSplitProfile::OnRecord(VRK::Base::CTagValueReader& reader)
{
    if (reader.GetCode() != kCorporateActionCode) {
        Log("corporate-action record skipped, code " + std::to_string(reader.GetCode()) + ", slot " +
                std::to_string(m_slot),
            __LINE__);
        ++m_recordsLeftOut;
        return true;
    }
    CorporateActionRecord record = DecodeRecord(reader);
    if (record.Operator < 0 || record.Operator >= kActionOperators) {
        Log("corporate-action record skipped, operator " + std::to_string(record.Operator) + ", slot " +
                std::to_string(m_slot),
            __LINE__);
        ++m_recordsLeftOut;
        return true;
    }
    // A record whose number is not its slot's (a damaged byte) is set aside: taken as its
    // number, it would hide the action of that slot, and its next write would land there.
    if (record.RecNo != m_slot) {
        Log("corporate-action record skipped, number " + std::to_string(record.RecNo) + " lies in slot " +
                std::to_string(m_slot),
            __LINE__);
        ++m_recordsLeftOut;
        return true;
    }
    ++m_recordsRead;
    if (!record.Deleted)
        m_live.insert_or_assign(record.RecNo, record);
    m_read.insert_or_assign(record.RecNo, std::move(record));
    return true;
}

CorporateActionRecord CBonusSplitProfile::DecodeRecord(VRK::Base::CTagValueReader& r)
{
    CorporateActionRecord record;
    while (r.NextTag()) {
        switch (r.GetTag()) {
        case Tag::Deleted:
            r.Get(Tag::Deleted, record.Deleted);
            break;
        case Tag::RecordNumber:
            r.Get(Tag::RecordNumber, record.RecNo);
            break;
        case Tag::ActionOperatorCode:
            r.Get(Tag::ActionOperatorCode, record.Operator);
            break;
        case Tag::ActionFirstRatio:
            r.Get(Tag::ActionFirstRatio, record.FirstRatio);
            break;
        case Tag::ActionSecondRatio:
            r.Get(Tag::ActionSecondRatio, record.SecondRatio);
            break;
        case Tag::Price:
            r.Get(Tag::Price, record.Dividend);
            break;
        case Tag::Exchange:
            ReadText(r, record.Exchange, kActionExchangeWidth);
            break;
        case Tag::Symbol:
            ReadText(r, record.Symbol, kActionSymbolWidth);
            break;
        case Tag::ActionNewSymbol:
            ReadText(r, record.NewSymbol, kActionSymbolWidth);
            break;
        case Tag::ActionDateText:
            ReadText(r, record.DateText, kActionDateWidth);
            break;
        default:
            break;
        }
    }
    return record;
}

bool CBonusSplitProfile::WriteRecord(const CorporateActionRecord& record)
{
    std::lock_guard lock(m_mutex);
    return WriteSlotLocked(record);
}

bool CBonusSplitProfile::WriteSlotLocked(const CorporateActionRecord& record)
{
    if (!IsOpen()) {
        const std::string path = GetFullPath();
        m_writeError = "the store file is not open" + (path.empty() ? std::string() : ": " + path);
        return false;
    }
    VRK::Base::CTagValueMessage message = EncodeActionRecord(record);
    const std::uint64_t failedBefore = GetFailedWrites();
    if (WriteRecordAt(message, record.RecNo))
        return true;
    // The stream's cause (a full disk, a folder gone); the base has logged it.
    const int error = GetFailedWrites() != failedBefore ? GetLastWriteError() : 0;
    m_writeError = (error != 0 ? std::string(std::strerror(error)) : std::string("the write was refused")) + ": " +
                   GetFullPath();
    return false;
}

std::string CBonusSplitProfile::LastWriteError() const
{
    std::lock_guard lock(m_mutex);
    return m_writeError;
}

LiveActionList CBonusSplitProfile::Live() const
{
    std::lock_guard lock(m_mutex);
    return m_live;
}

void CBonusSplitProfile::PutLive(const CorporateActionRecord& record)
{
    std::lock_guard lock(m_mutex);
    m_live.insert_or_assign(record.RecNo, record);
    m_nextRecNo = std::max(m_nextRecNo, record.RecNo + 1);
}

void CBonusSplitProfile::MarkLiveDeleted(std::int32_t recNo)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_live.find(recNo); it != m_live.end())
        it->second.Deleted = 1;
}

void CBonusSplitProfile::WriteLiveActions()
{
    const LiveActionList live = Live();
    for (const auto& [recNo, record] : live)
        WriteRecord(record);
}

std::int32_t CBonusSplitProfile::NewRecNo()
{
    std::lock_guard lock(m_mutex);
    return m_nextRecNo++;
}

}  // namespace VRK::KORV
