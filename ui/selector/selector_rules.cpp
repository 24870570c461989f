#include "ui/selector/selector_rules.h"

#include <algorithm>

#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"

namespace VRK::UI {

using VRK::KORV::FieldText;
using VRK::KORV::MasterRecord;
using VRK::KORV::MasterRequest;
using VRK::KORV::MasterTextList;

namespace {

constexpr std::int32_t kKindFindSecurity = VRK::KORV::kMasterFindSecurity;
constexpr std::int32_t kKindTreeContract = VRK::KORV::kMasterTreeContract;
constexpr std::int32_t kKindTreeNext = VRK::KORV::kMasterTreeNext;
constexpr std::int32_t kKindTreePrevious = VRK::KORV::kMasterTreePrevious;
constexpr const char* kOptionMark = "OPT";

bool IsOption(std::string_view securityType) { return securityType.find(kOptionMark) != std::string_view::npos; }

// A text of at most the selector's limit from the reader's current value.
std::string ReadMessageText(VRK::Base::CTagValueReader& reader)
{
    char buffer[kSelectorTextLimit + 1] = {};
    if (!reader.GetString(buffer, static_cast<std::uint16_t>(kSelectorTextLimit)))
        return {};
    buffer[kSelectorTextLimit] = 0;
    return buffer;
}

}  // namespace

const std::array<SelectorBox, kSelectorBoxCount> kSelectorBoxes = {{
    {kBoxExchange, "Exchange", "Exchange", 100, true, VRK::KORV::kMasterPermittedSegments, "0", false},
    {kBoxSecurityType, "SecurityType", "Security Type", 100, true, VRK::KORV::kMasterListTypes, "1", false},
    {kBoxSymbol, "Symbol", "Symbol", 100, true, VRK::KORV::kMasterListSymbols, "2", false},
    {kBoxExpiry, "Expiry", "Expiry", 100, true, VRK::KORV::kMasterListExpiries, "3", true},
    {kBoxOptionType, "OptionType", "Option Type", 100, true, VRK::KORV::kMasterListOptionTypes, "4", false},
    {kBoxStrikePrice, "StrikePrice", "Strike Price", 100, true, VRK::KORV::kMasterListStrikes, "5", false},
    {kBoxSecurityID, "SecurityID", "SecurityID", 100, true, 0, "", false},
    {kBoxScriptName, "ScriptName", "ScriptName", 170, false, 0, "", false},
}};

const SelectorBox* FindSelectorBox(int id)
{
    for (const SelectorBox& layout : kSelectorBoxes) {
        if (layout.id == id)
            return &layout;
    }
    return nullptr;
}

int SelectorLevelIndex(int id)
{
    const auto found = std::find(kSelectorLevelBoxes.begin(), kSelectorLevelBoxes.end(), id);
    return found == kSelectorLevelBoxes.end() ? -1 : static_cast<int>(found - kSelectorLevelBoxes.begin());
}

std::string SelectorMessageText(std::string_view text)
{
    if (text.size() <= kSelectorTextLimit)
        return std::string(text);
    std::size_t cut = kSelectorTextLimit;
    // Back off continuation bytes, so a character is either whole or gone.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut));
}

CSelectorRules::CSelectorRules(ISelectorBoxes& boxes, ISelectorHost& host) : m_boxes(boxes), m_host(host)
{}

void CSelectorRules::OnEditCreated(int boxId)
{
    m_currentRecord[boxId] = nullptr;
    m_busy = false;
}

const MasterRecord* CSelectorRules::CurrentRecord(int boxId) const
{
    const auto found = m_currentRecord.find(boxId);
    return found == m_currentRecord.end() ? nullptr : found->second;
}

const MasterRecord* CSelectorRules::Ask(MasterRequest& request)
{
    m_host.GetMasterRequest(request, nullptr, &kSelectorListLimit);
    return request.Result;
}

bool CSelectorRules::OnGetAutoCompleteList(int boxId, MasterTextList& list)
{
    if (m_busy)
        return false;
    const SelectorBox* layout = FindSelectorBox(boxId);
    const int level = SelectorLevelIndex(boxId);
    if (layout == nullptr || layout->kind == 0 || level < 0)
        return false;
    MasterRequest request;
    request.Kind = layout->kind;
    request.S[VRK::KORV::kReqFilter] = VRK::Util::ToUpperAscii(m_boxes.GetBoxText(boxId));
    // The levels before this box narrow the list, as their boxes stand.
    for (int before = 0; before < level; ++before)
        request.S[before] = m_boxes.GetBoxText(kSelectorLevelBoxes[before]);
    m_host.GetMasterRequest(request, &list, &kSelectorListLimit);
    return !list.empty();
}

void CSelectorRules::SelectBusy(int boxId)
{
    CBusy busy(*this);
    m_boxes.SelectWholeText(boxId);
}

void CSelectorRules::SetTextBusy(int boxId, const std::string& text)
{
    CBusy busy(*this);
    m_boxes.SetBoxText(boxId, text);
}

void CSelectorRules::ResolveContract(int boxId, std::int32_t kind, const std::string& level)
{
    MasterRequest request;
    request.Kind = kind;
    for (std::size_t i = 0; i < kSelectorLevelBoxes.size(); ++i)
        request.S[i] = m_boxes.GetBoxText(kSelectorLevelBoxes[i]);
    request.S[VRK::KORV::kReqSecurityID] = level;
    const MasterRecord* record = Ask(request);
    if (record != nullptr && record != CurrentRecord(boxId)) {
        m_currentRecord[boxId] = record;
        FillFromRecord(boxId);
    }
    SelectBusy(boxId);
}

void CSelectorRules::ResolveSecurityID(int boxId)
{
    MasterRequest request;
    request.Kind = kKindFindSecurity;
    request.S[VRK::KORV::kReqSegment] = m_boxes.GetBoxText(kBoxExchange);
    const std::string typed = m_boxes.GetBoxText(kBoxSecurityID);
    request.S[VRK::KORV::kReqSecurityID] = typed;
    const MasterRecord* record = Ask(request);
    if (record != nullptr && record != CurrentRecord(boxId) && typed != m_lastSecurityID) {
        m_currentRecord[boxId] = record;
        FillFromRecord(boxId);
    } else {
        SetTextBusy(kBoxSecurityID, m_lastSecurityID);
    }
    SelectBusy(boxId);
}

void CSelectorRules::FillFromRecord(int boxId)
{
    const MasterRecord* record = CurrentRecord(boxId);
    if (record == nullptr)
        return;
    CBusy busy(*this);
    m_boxes.SetBoxText(kBoxExchange, std::string(FieldText(record->Exchange)));
    m_boxes.SetBoxText(kBoxSecurityID, std::string(FieldText(record->SecurityID)));
    m_boxes.SetBoxText(kBoxSecurityType, std::string(FieldText(record->SecurityType)));
    m_boxes.SetBoxText(kBoxSymbol, std::string(FieldText(record->Symbol)));
    // The expiry and strike as the master lists and finds them, so the boxes' path leads back
    // to this contract.
    m_boxes.SetBoxText(kBoxExpiry, std::string(FieldText(record->ExpiryDate)));
    m_boxes.SetBoxText(kBoxScriptName, std::string(FieldText(record->ScriptName)));
    const bool option = IsOption(FieldText(record->SecurityType));
    m_boxes.SetBoxText(kBoxOptionType, option ? std::string(FieldText(record->OptionType)) : std::string());
    m_boxes.SetBoxText(kBoxStrikePrice, option ? VRK::KORV::StrikeText(record->StrikePrice) : std::string());
    m_boxes.EnableBox(kBoxOptionType, option);
    m_boxes.EnableBox(kBoxStrikePrice, option);
    m_lastSecurityID = m_boxes.GetBoxText(kBoxSecurityID);
}

void CSelectorRules::SendAddScript(int boxId)
{
    VRK::Base::CTagValueMessage message(VRK::Base::kTagValueModePlain);
    message.Add(VRK::Tag::MessageCode, kPlgAddScripts);
    const std::uint64_t window = m_host.GetPrevFocus(boxId);
    message.Add(VRK::Tag::PluginWindow, window);
    message.AddString(VRK::Tag::Exchange, SelectorMessageText(m_boxes.GetBoxText(kBoxExchange)));
    message.AddString(VRK::Tag::SecurityID, SelectorMessageText(m_boxes.GetBoxText(kBoxSecurityID)));
    // Without the host's send the message is built and dropped.
    m_host.PluginDataSend(message);
}

bool CSelectorRules::SecurityTypeIsOption() const { return IsOption(m_boxes.GetBoxText(kBoxSecurityType)); }

int CSelectorRules::NextBox(int focusedBox, bool forward) const
{
    constexpr int kStay = 0;
    constexpr int kNotOurs = -1;
    switch (focusedBox) {
    case kBoxExchange:
        return forward ? kBoxSecurityType : kStay;
    case kBoxSecurityType:
        return forward ? kBoxSymbol : kBoxExchange;
    case kBoxSymbol:
        return forward ? kBoxExpiry : kBoxSecurityType;
    case kBoxExpiry:
        if (forward)
            return SecurityTypeIsOption() ? kBoxOptionType : kBoxSecurityID;
        return kBoxSymbol;
    case kBoxOptionType:
        return forward ? kBoxStrikePrice : kBoxExpiry;
    case kBoxStrikePrice:
        return forward ? kBoxSecurityID : kBoxOptionType;
    case kBoxSecurityID:
        if (forward)
            return kStay;
        return SecurityTypeIsOption() ? kBoxStrikePrice : kBoxExpiry;
    default:
        return kNotOurs;
    }
}

SelectorKeyResult CSelectorRules::MoveFocus(int focusedBox, bool forward)
{
    const int next = NextBox(focusedBox, forward);
    if (next < 0)
        return SelectorKeyResult::Component;
    if (next > 0)
        m_boxes.FocusBox(next);
    return SelectorKeyResult::Handled;
}

SelectorKeyResult CSelectorRules::PreTranslateKey(int boxId, int focusedBox, const SelectorKeyPress& key,
                                                  const SelectorDropDown& dropDown)
{
    const SelectorBox* focusedLayout = FindSelectorBox(focusedBox);
    switch (key.key) {
    case SelectorKey::Tab:
        if (key.ctrl || key.alt)
            return SelectorKeyResult::PassOn;
        if (m_boxes.GetBoxText(kBoxSecurityID) != m_lastSecurityID) {
            ResolveSecurityID(boxId);
            return SelectorKeyResult::Component;
        }
        if (dropDown.open) {
            if (dropDown.items == 0)
                return SelectorKeyResult::Component;
            SetTextBusy(boxId, dropDown.entry);
            ResolveContract(boxId, kKindTreeContract, std::string());
            return MoveFocus(focusedBox, true);
        }
        return MoveFocus(focusedBox, !key.shift);

    case SelectorKey::Enter:
        if (dropDown.open) {
            if (dropDown.items == 0)
                return SelectorKeyResult::Component;
            if (focusedBox == kSelectorNoFocus)
                return SelectorKeyResult::Handled;
            SetTextBusy(focusedLayout != nullptr ? focusedBox : boxId, dropDown.entry);
            ResolveContract(boxId, kKindTreeContract, std::string());
        }
        SendAddScript(boxId);
        return SelectorKeyResult::Handled;

    case SelectorKey::Escape:
        // An open list only closes.
        if (dropDown.open)
            return SelectorKeyResult::Handled;
        if (m_boxes.BarFloatingAndVisible())
            m_boxes.HideBar();
        m_host.FocusLatest();
        return SelectorKeyResult::Handled;

    case SelectorKey::Up:
    case SelectorKey::Down: {
        const bool down = key.key == SelectorKey::Down;
        // An open list steps through its own entries; Down in an empty box is the edit's.
        if (dropDown.open || focusedBox == kSelectorNoFocus || (down && m_boxes.GetBoxText(boxId).empty()))
            return SelectorKeyResult::Component;
        if (SelectorLevelIndex(focusedBox) < 0)
            return SelectorKeyResult::Component;
        ResolveContract(boxId, down ? kKindTreeNext : kKindTreePrevious, focusedLayout->level);
        return SelectorKeyResult::Handled;
    }
    }
    return SelectorKeyResult::Component;
}

void CSelectorRules::OnSetFocus(int boxId) { SelectBusy(boxId); }

int CSelectorRules::BoxToFocusOnShow() const
{
    return m_boxes.GetBoxText(kBoxSymbol).empty() ? kBoxExchange : kBoxSymbol;
}

int CSelectorRules::OnSelectorPluginMessage(VRK::Base::CTagValueReader& reader)
{
    if (!reader.Frame())
        return 1;
    switch (reader.GetCode()) {
    case kPlgSelectedScriptRequest:
        OnSelectedScriptRequest(reader);
        return 0;
    case kPlgSelectedScriptReply:
        OnSelectedScriptReply(reader);
        return 0;
    default:
        return 1;
    }
}

void CSelectorRules::OnSelectedScriptRequest(VRK::Base::CTagValueReader& reader)
{
    std::uint64_t window = 0;
    std::uint64_t callback = 0;
    while (reader.NextTag()) {
        if (reader.GetTag() == VRK::Tag::PluginWindow)
            reader.Get(VRK::Tag::PluginWindow, window);
        else if (reader.GetTag() == VRK::Tag::PluginWindowCallback)
            reader.Get(VRK::Tag::PluginWindowCallback, callback);
    }
    std::string exchange;
    std::string securityId;
    if (callback == 0 || !m_host.ContainerContract(window, exchange, securityId))
        return;
    VRK::Base::CTagValueMessage reply(VRK::Base::kTagValueModePlain);
    reply.Add(VRK::Tag::MessageCode, kPlgSelectedScriptReply);
    reply.AddString(VRK::Tag::Exchange, SelectorMessageText(exchange));
    reply.AddString(VRK::Tag::SecurityID, SelectorMessageText(securityId));
    reply.Finish();
    m_host.CallReply(callback, reply);
}

void CSelectorRules::OnSelectedScriptReply(VRK::Base::CTagValueReader& reader)
{
    std::string exchange;
    std::string securityId;
    while (reader.NextTag()) {
        if (reader.GetTag() == VRK::Tag::Exchange)
            exchange = ReadMessageText(reader);
        else if (reader.GetTag() == VRK::Tag::SecurityID)
            securityId = ReadMessageText(reader);
    }
    MasterRequest request;
    request.Kind = kKindFindSecurity;
    request.S[VRK::KORV::kReqSegment] = exchange;
    request.S[VRK::KORV::kReqSecurityID] = securityId;
    const MasterRecord* record = Ask(request);
    m_host.SelectCorporateActionRecord(record);
}

}  // namespace VRK::UI
