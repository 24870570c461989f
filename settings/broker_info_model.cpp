/*
 * Holds the broker dialog's data and decides what may be saved. Server rows and the user's edits
 * change the two grid models, which find a record by its grid row id whatever name it is stored
 * under. On Save, CBrokerInfoRules first asks the models about unnamed and duplicate rows, then
 * encodes the record and all the rows into a list, and sends the list through the service
 * callback. Link records are marked deleted rather than erased, so the model also carries what the
 * server must be told to remove.
 */
#include "settings/broker_info_model.h"

#include <QUrl>

#include "base/log/vrk_log.h"

namespace VRK::Settings {

using VRK::Base::CTagValueMessage;
using VRK::UI::MessageBoxRequest;

bool IsAdministrator(const std::string& loginId) { return loginId == kAdministratorId; }

std::string OpenableLink(const std::string& site)
{
    // Strict mode makes a malformed address invalid instead of letting Qt repair it; blanks around
    // the typed text are removed first.
    const QUrl url(QString::fromStdString(site).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // All three tests are needed: a file: address is valid but has the wrong scheme, a bare name
    // has no scheme at all, and an http address can still lack a host.
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string NameKey(const std::string& name)
{
    // The cut is by bytes and may split a character, which does no harm in a key that is compared
    // and not shown. "Support" and "SUPPORT" both give "support"; bytes outside A to Z stay as
    // they are, so accented letters still differ by case.
    std::string key = name.substr(0, kSegmentLimit);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

namespace {

MessageBoxRequest Request(const char* caption, const char* text, int buttons, int icon)
{
    MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = buttons;
    request.iconKind = icon;
    return request;
}

std::string SegmentKey(const std::string& segment) { return segment.substr(0, kSegmentLimit); }

}  // namespace

// ---- segments ---------------------------------------------------------------------------------

void CSegmentGridModel::Fill(const std::set<std::string>& exchanges, const std::function<int()>& nextRowId)
{
    // Refilling drops all earlier records, so pointers from RecordOfRow must not be kept across
    // this call.
    m_records.clear();
    for (const std::string& exchange : exchanges) {
        SegmentRow row;
        row.Segment = CutUtf8(exchange, kSegmentLimit);
        m_records[SegmentKey(row.Segment)][nextRowId()] = row;
    }
}

std::optional<int> CSegmentGridModel::UpdateSegmentRow(const SegmentRow& row)
{
    const auto found = m_records.find(SegmentKey(row.Segment));
    // The empty test protects the rbegin() below, which needs at least one row.
    if (found == m_records.end() || found->second.empty())
        return std::nullopt;
    // One row per segment in practice: the last one takes the server's record.
    auto& [rowId, record] = *found->second.rbegin();
    // The whole record is replaced, the deleted mark included; the grid row id is the map's key
    // and so stays the same.
    record = row;
    record.Segment = CutUtf8(row.Segment, kSegmentLimit);
    return rowId;
}

bool CSegmentGridModel::CheckSegmentName(const std::string& name, int rowId) const
{
    const std::string key = NameKey(name);
    // All records are compared because the map's keys keep their letter case, so a lookup would
    // miss "nse" against "NSE". Skipping the row's own id lets a row keep its name.
    for (const auto& [segment, rows] : m_records)
        for (const auto& [id, record] : rows)
            if (id != rowId && NameKey(record.Segment) == key)
                return false;
    return true;
}

SegmentRow* CSegmentGridModel::Find(int rowId)
{
    // Row ids are the inner keys, so each segment's rows have to be searched in turn.
    for (auto& [segment, rows] : m_records)
        if (const auto found = rows.find(rowId); found != rows.end())
            return &found->second;
    return nullptr;
}

const SegmentRow* CSegmentGridModel::RecordOfRow(int rowId) const
{
    // The cast only lets the const method share Find's search; Find changes nothing, and the
    // result is const again for the caller.
    return const_cast<CSegmentGridModel*>(this)->Find(rowId);
}

void CSegmentGridModel::SetMemberCode(int rowId, const std::string& text)
{
    if (SegmentRow* record = Find(rowId))
        record->MemberCode = text;
}

void CSegmentGridModel::SetRegistrationNo(int rowId, const std::string& text)
{
    if (SegmentRow* record = Find(rowId))
        record->RegistrationNo = text;
}

std::vector<SegmentRow> CSegmentGridModel::Records() const
{
    std::vector<SegmentRow> records;
    for (const auto& [segment, rows] : m_records)
        for (const auto& [id, record] : rows)
            records.push_back(record);
    return records;
}

std::vector<int> CSegmentGridModel::RowIds() const
{
    std::vector<int> ids;
    for (const auto& [segment, rows] : m_records)
        for (const auto& [id, record] : rows)
            ids.push_back(id);
    return ids;
}

// ---- links ------------------------------------------------------------------------------------

void CLinkGridModel::AddServerRow(const LinkRow& row, int rowId)
{
    LinkRow& record = m_records[row.Name][rowId];
    record = row;
    // A row from the server starts live whatever mark it arrived with; otherwise Live would not
    // find it and edits to it would miss the record.
    record.Deleted = 0;
}

LinkRow* CLinkGridModel::Live(int rowId)
{
    // After a rename one row id stands under two names. If row 7 went from "A" to "B", "A" holds a
    // deleted record 7 and "B" the live one, so the deleted mark must be tested along with the id.
    for (auto& [name, rows] : m_records)
        if (const auto found = rows.find(rowId); found != rows.end() && found->second.Deleted == 0)
            return &found->second;
    return nullptr;
}

const LinkRow* CLinkGridModel::RecordOfRow(int rowId) const { return const_cast<CLinkGridModel*>(this)->Live(rowId); }

bool CLinkGridModel::CheckLinkName(const std::string& name, int rowId) const
{
    const std::string key = NameKey(name);
    for (const auto& [recordName, rows] : m_records)
        for (const auto& [id, record] : rows)
            if (id != rowId && record.Deleted == 0 && NameKey(record.Name) == key)
                return false;
    return true;
}

void CLinkGridModel::SetName(int rowId, const std::string& name)
{
    LinkRow* old = Live(rowId);
    if (old != nullptr && old->Name == name)
        return;
    // The site is taken out before the new record is made, either from the old record or from the
    // sites kept for unnamed rows. Removing it from the latter matters: a leftover entry would
    // make FirstUnnamedRow report a row that now has a name.
    std::string site;
    if (old != nullptr) {
        site = old->Site;
        old->Deleted = 1;
    } else if (const auto unnamed = m_siteOfUnnamed.find(rowId); unnamed != m_siteOfUnnamed.end()) {
        site = unnamed->second;
        m_siteOfUnnamed.erase(unnamed);
    }
    if (name.empty()) {
        // A row whose name was cleared keeps its site until it is named again.
        if (!site.empty())
            m_siteOfUnnamed[rowId] = site;
        return;
    }
    // This may find an earlier record of the same row. Renaming row 7 from "A" to "B" and back to
    // "A" revives the deleted "A" record with the current site and leaves "B" marked deleted.
    LinkRow& record = m_records[name][rowId];
    record.Name = name;
    record.Site = site;
    record.Deleted = 0;
}

void CLinkGridModel::SetSite(int rowId, const std::string& site)
{
    if (LinkRow* record = Live(rowId))
        record->Site = site;
    else
        m_siteOfUnnamed[rowId] = site;
}

bool CLinkGridModel::DeleteRow(int rowId)
{
    // The kept site goes first, even if the row has no record, because it would otherwise block
    // Save for a row no longer in the grid.
    m_siteOfUnnamed.erase(rowId);
    LinkRow* record = Live(rowId);
    if (record == nullptr)
        return false;
    record->Deleted = 1;
    return true;
}

std::vector<LinkRow> CLinkGridModel::Records() const
{
    std::vector<LinkRow> records;
    for (const auto& [name, rows] : m_records)
        for (const auto& [id, record] : rows)
            records.push_back(record);
    return records;
}

std::optional<int> CLinkGridModel::FirstUnnamedRow() const
{
    // An entry with an empty site is passed over, so a row left wholly blank does not stop Save.
    for (const auto& [rowId, site] : m_siteOfUnnamed)
        if (!site.empty())
            return rowId;
    return std::nullopt;
}

std::optional<int> CLinkGridModel::FirstDuplicateRow() const
{
    // Server rows are added without a name check, so duplicates can exist that no edit caused.
    // With row 1 "Help" and row 2 "help", the first emplace stores "help", the second fails, and 2
    // is returned.
    std::map<std::string, int> seen;
    for (const auto& [name, rows] : m_records)
        for (const auto& [id, record] : rows)
            if (record.Deleted == 0 && !seen.emplace(NameKey(record.Name), id).second)
                return id;
    return std::nullopt;
}

// ---- the dialog's rules -----------------------------------------------------------------------

CBrokerInfoRules::CBrokerInfoRules(BrokerInfoServices services)
    : m_services(std::move(services)), m_admin(VRK::Settings::IsAdministrator(m_services.loginId))
{}

bool CBrokerInfoRules::Open()
{
    CTagValueMessage message;
    EncodeBrokerInfoRequest(message);
    // An empty callback is tested first, since calling an empty std::function throws.
    if (m_services.send && m_services.send(message))
        return true;
    VRK::Util::CVRKLog::Log("broker information not asked: no access session", 0, "VRK::Settings::CBrokerInfoRules::Open",
                            __LINE__);
    return false;
}

bool CBrokerInfoRules::OnButton1(const std::string& caption, const VRK::Net::BrokerInfoRecord& record,
                                 const CSegmentGridModel& segments, const CLinkGridModel& links)
{
    // All messages are built before the first is sent, so a failed check returns with nothing
    // sent. Save with 3 segments and 2 links gives 1 + 3 + 2 + 1 = 7 messages; any other caption
    // gives just the closing one.
    std::vector<CTagValueMessage> messages;
    if (caption == kSaveCaption) {
        // Nothing leaves until every row passes its check.
        if (links.FirstUnnamedRow()) {
            if (m_services.box != nullptr)
                m_services.box->Show(m_services.owner, Request(kNameCheckCaption, kLinkNameMissing, VRK::UI::MB_KIND_OK,
                                                                VRK::UI::MB_ICON_KIND_STOP));
            return false;
        }
        if (links.FirstDuplicateRow()) {
            TellNameExists(kLinkNameExists);
            return false;
        }
        for (const int rowId : segments.RowIds()) {
            const SegmentRow* row = segments.RecordOfRow(rowId);
            if (row != nullptr && !segments.CheckSegmentName(row->Segment, rowId)) {
                TellNameExists(kSegmentExists);
                return false;
            }
        }
        EncodeBrokerInfo(messages.emplace_back(), record);
        for (const SegmentRow& row : segments.Records())
            EncodeBrokerSegment(messages.emplace_back(), row);
        for (const LinkRow& row : links.Records())
            EncodeBrokerLink(messages.emplace_back(), row);
    }
    EncodeBrokerInfoEnd(messages.emplace_back());
    if (SendAll(messages))
        return true;
    if (caption != kSaveCaption)
        return true;  // OK only ends the exchange: with no session there is none to end
    if (m_services.box != nullptr)
        m_services.box->Show(m_services.owner,
                             Request(kBrokerInfoCaption, kNotSent, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_STOP));
    return false;
}

bool CBrokerInfoRules::SendAll(std::vector<CTagValueMessage>& messages)
{
    // Messages go in list order and the first failure ends the loop, so the closing message is
    // never sent after one that failed.
    for (CTagValueMessage& message : messages)
        if (!m_services.send || !m_services.send(message)) {
            VRK::Util::CVRKLog::Log("broker information not sent: no access session", 0,
                                    "VRK::Settings::CBrokerInfoRules::SendAll", __LINE__);
            return false;
        }
    return true;
}

void CBrokerInfoRules::TellNameExists(const char* text) const
{
    if (m_services.box != nullptr)
        m_services.box->Show(m_services.owner,
                             Request(kNameCheckCaption, text, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_STOP));
}

bool CBrokerInfoRules::AskDelete() const
{
    // With no way to ask, the answer counts as no, so nothing is deleted unconfirmed.
    if (m_services.box == nullptr)
        return false;
    MessageBoxRequest request =
        Request(kBrokerInfoCaption, kDeleteQuestion, VRK::UI::MB_KIND_OKCANCEL, VRK::UI::MB_ICON_KIND_QUESTION);
    // Makes the second button, Cancel, the default, so a hasty Enter does not delete.
    request.extraStyle = VRK::UI::MB_DEFBUTTON2;
    return m_services.box->Show(m_services.owner, request) == VRK::UI::IDOK;
}

}  // namespace VRK::Settings
