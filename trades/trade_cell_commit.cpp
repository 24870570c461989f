/*
 * Turns the commit of one edited trade book cell into an ordered list of steps for the grid, and
 * builds the suggestion list of the cell's editor. Commit copies the row's texts into m_row, picks
 * the handler of the edited column, and the handler questions the security master through the
 * caller's callback. Set, SetNumber and Clear change m_row together with the step list, so a later
 * check in the same commit sees what the grid will show once it has replayed the steps. The key
 * cells depend on each other from left to right (exchange, type, symbol, expiry, option type,
 * strike): accepting one empties those after it and moves on, until a contract is settled and the
 * entry passes to client, side, quantity and price. CheckQuantity is shared by most of these
 * handlers and adds steps of its own, so its place among the other steps matters.
 */
#include "trades/trade_cell_commit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/master/master_record.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "trades/strategy_conversion.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

// The array length is deduced from the field, so a call can't pass a size that belongs to another
// field.
template <std::size_t N>
std::string Text(const char (&field)[N])
{
    return std::string(FieldText(field, N));
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for a negative char, which
    // a byte above 127 may be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads the leading number and ignores what follows: "12.5x" gives 12.5, and a text without a
// number gives 0.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The rate a rate column stands for on the row's trade (0 without one).
double StoredRate(int column, const TradeRecord* trade)
{
    if (trade == nullptr)
        return 0;
    if (column == kTbSettelmentRate)
        return trade->SettelmentRate;
    if (column == kTbBhavCopy)
        return trade->BhavCopy;
    // Any column other than the two tested above ends here; Rate calls this for the three rate
    // columns, so that leaves TradeRate.
    return trade->Price;
}

// A refused rate goes back with this many places: a stored 101.5 is shown as "101.500000".
constexpr int kRateDecimals = 6;

}  // namespace

// The first range runs by column order from Exchange (10) to SecurityID (20), so a column inserted
// between them in the enum would be included without a change here.
bool SavesValue(int column)
{
    return (column >= kTbExchange && column <= kTbSecurityID) || column == kTbSettelmentRate ||
           column == kTbBhavCopy || column == kTbTradeRate;
}

// Appends a step whose IsNumber is false, even when a number is given: LockOption and Reprice
// carry their value in Number without being cell texts. Steps are replayed in this order, so a
// later GoTo overrides an earlier one.
void TradeCellCommit::Add(CellStep step, int column, std::string text, double number)
{
    m_result.Steps.push_back({step, column, std::move(text), number, false});
}

// The working row and the step list must change together; a Set step added without m_row would
// leave CheckQuantity and Find reading the old text.
void TradeCellCommit::Set(int column, const std::string& text)
{
    m_row[static_cast<std::size_t>(column)] = text;
    Add(CellStep::Set, column, text);
}

void TradeCellCommit::SetNumber(int column, double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    m_row[static_cast<std::size_t>(column)] = buffer;
    m_result.Steps.push_back({CellStep::Set, column, buffer, value, true});
}

void TradeCellCommit::Clear(std::initializer_list<int> columns)
{
    for (const int column : columns)
        Set(column, "");
}

bool TradeCellCommit::Ask(MasterRequest& request)
{
    if (!m_master)
        return false;
    const std::optional<int> answer = m_master(request, nullptr);
    return answer.has_value() && *answer == 0;
}

// Kinds with a contract for an answer, over the first `texts` key cells (Exchange onwards).
const MasterRecord* TradeCellCommit::Find(int kind, int texts)
{
    MasterRequest request;
    request.Kind = kind;
    // The request's texts are filled by position, so this relies on slots 0, 1, 2 and on matching
    // the columns from Exchange. With texts = 4 they hold exchange, security type, symbol and
    // expiry.
    for (int i = 0; i < texts; ++i)
        request.S[static_cast<std::size_t>(i)] = Cell(kTbExchange + i);
    if (!m_master)
        return nullptr;
    // The answer code is ignored here; a contract counts as found when Result is set.
    m_master(request, nullptr);
    return request.Result;
}

// Writes what a settled contract adds to the typed key: its security id, its own spelling of the
// type, and its price format for the row. The step's column is -1 because the format belongs to
// the whole row.
void TradeCellCommit::TakeContract(const MasterRecord& contract)
{
    Set(kTbSecurityID, Text(contract.SecurityID));
    Set(kTbSecurityType, Text(contract.SecurityType));
    Add(CellStep::PriceFormat, -1, Text(contract.StrikePattern));
}

// Reads m_row, so it judges the row as changed so far by the current commit. A missing side or
// price gives false without a message, since the entry is simply not finished yet. Callers that
// ignore the result still get the box and the two steps it adds.
bool TradeCellCommit::CheckQuantity()
{
    if (Cell(kTbSide).empty() || Cell(kTbPrice).empty())
        return false;
    // atoi takes the leading integer, so "75" passes, while "", "abc" and "0.5" all count as 0.
    if (std::atoi(Cell(kTbQuantity).c_str()) != 0)
        return true;
    if (m_box != nullptr) {
        VRK::UI::MessageBoxRequest request;
        request.caption = "Error";
        request.text = "Qty 0 is not allow";
        request.buttonKind = VRK::UI::MB_KIND_OK;
        request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
        m_box->Show(m_owner, request);
    }
    Add(CellStep::GoTo, kTbQuantity);
    Add(CellStep::Focus);
    return false;
}

TradeCellCommitResult TradeCellCommit::Commit(const TradeCellEdit& edit)
{
    // Starting from an empty result and a fresh copy of the row keeps one commit's steps and texts
    // out of the next when the object is used again.
    m_result = {};
    m_row = edit.Row;
    m_column = edit.Column;
    // The texts are compared, not the numbers: "10" against "10.0" is a change.
    const bool unchanged = edit.Value == edit.Saved;
    switch (edit.Column) {
    // Exchange and ExpiryDate get the flag because leaving them unchanged still moves the
    // selection on; for the columns under default an unchanged value gives no steps at all.
    case kTbExchange:
        Exchange(unchanged);
        break;
    case kTbExpiryDate:
        ExpiryDate(unchanged);
        break;
    case kTbPrice:
    case kTbReferenceText:
    case kTbStrategyName:
        if (unchanged) {
            m_result.KeepSavedValue = true;
            Add(CellStep::OpenEditor);
            Add(CellStep::OpenList);
        } else {
            // The result isn't needed: the call is made for the message and the move to Quantity
            // when only that cell is missing.
            CheckQuantity();
        }
        break;
    default:
        if (unchanged)
            break;
        switch (edit.Column) {
        case kTbSecurityType:
            SecurityType();
            break;
        case kTbSymbol:
            Symbol();
            break;
        case kTbOptionType:
            OptionType();
            break;
        case kTbStrikePrice:
            StrikePrice();
            break;
        case kTbClientID:
            ClientId();
            break;
        case kTbSide:
            Side();
            break;
        case kTbQuantity:
            Quantity();
            break;
        case kTbSecurityID:
            SecurityId();
            break;
        case kTbSettelmentRate:
        case kTbBhavCopy:
        case kTbTradeRate:
            Rate(edit);
            break;
        default:
            break;
        }
        break;
    }
    return m_result;
}

// An unchanged exchange just leads on to the security type, and an empty one adds no step. A
// changed one is checked against the master: when it is missing the later cells stay and the list
// is opened, otherwise they are emptied and the entry goes on.
void TradeCellCommit::Exchange(bool unchanged)
{
    const std::string value = Cell(kTbExchange);
    if (unchanged) {
        if (value.empty())
            return;
        Set(kTbExchange, value);
        Add(CellStep::GoTo, kTbSecurityType);
        Add(CellStep::EditNext);
        Add(CellStep::Redraw);
        return;
    }
    MasterRequest request;
    request.Kind = kMasterHasSegment;
    request.S[kReqSegment] = value;
    // Without a host the master holds nothing: the exchange counts as missing.
    const bool missing = !m_master || m_master(request, nullptr).value_or(1) != 0;
    if (missing) {
        m_result.KeepSavedValue = true;
        Set(kTbExchange, value);
        Set(kTbProductType, "CARRY");
        Set(kTbOrderType, "Limit");
        Set(kTbOpenClose, "NONE");
        Add(CellStep::Show, kTbSecurityType);
        Add(CellStep::OpenList);
        return;
    }
    Set(kTbExchange, value);
    Add(CellStep::Show, kTbSecurityType);
    Add(CellStep::GoTo, kTbSecurityType);
    // The old key cells and security id belong to the previous exchange; left in place they would
    // name a contract that doesn't match the new one.
    Clear({kTbSecurityType, kTbSymbol, kTbExpiryDate, kTbOptionType, kTbStrikePrice, kTbSecurityID});
    Set(kTbProductType, "INTRADAY");
    Set(kTbOrderType, "Limit");
    Set(kTbOpenClose, "NONE");
    Add(CellStep::EditNext);
    Add(CellStep::Redraw);
}

// Refuses the type when the master answers other than 0, keeping the later cells; an accepted type
// empties everything that depended on the old one, from symbol to security id.
void TradeCellCommit::SecurityType()
{
    MasterRequest request;
    request.Kind = kMasterHasType;
    request.S[kReqSegment] = Cell(kTbExchange);
    request.S[kReqType] = Cell(kTbSecurityType);
    // The checks of knowledge pass without a host.
    const bool known = !m_master || m_master(request, nullptr).value_or(0) == 0;
    const std::string value = Cell(kTbSecurityType);
    if (!known) {
        m_result.KeepSavedValue = true;
        Set(kTbSecurityType, value);
        Add(CellStep::Show, kTbSymbol);
        Add(CellStep::OpenList);
        return;
    }
    Set(kTbSecurityType, value);
    Add(CellStep::Show, kTbSymbol);
    Add(CellStep::GoTo, kTbSymbol);
    Clear({kTbSymbol, kTbExpiryDate, kTbOptionType, kTbStrikePrice, kTbSecurityID});
    Add(CellStep::EditNext);
    Add(CellStep::Redraw);
}

// Looks for a contract by exchange, type and symbol. Without one the symbol is refused and the
// list is opened.
void TradeCellCommit::Symbol()
{
    const std::string value = Cell(kTbSymbol);
    const MasterRecord* contract = Find(kMasterSymbolContract, 3);
    if (contract == nullptr) {
        m_result.KeepSavedValue = true;
        Set(kTbSymbol, value);
        Add(CellStep::Show, kTbExpiryDate);
        Add(CellStep::OpenList);
        return;
    }
    const std::string type = Upper(Cell(kTbSecurityType));
    Set(kTbSymbol, value);
    // For these types the symbol alone settles the contract, so it is taken at once and no expiry,
    // option type or strike is asked for. The search is for a part of the upper-cased type, so
    // "Index" matches as well.
    if (type.find("INDEX") != std::string::npos || type.find("AUCTION") != std::string::npos) {
        TakeContract(*contract);
        Add(CellStep::Redraw);
        return;
    }
    Add(CellStep::Show, kTbExpiryDate);
    if (value.empty())
        return;
    Add(CellStep::GoTo, kTbExpiryDate);
    Clear({kTbExpiryDate, kTbOptionType, kTbStrikePrice, kTbSecurityID});
    Add(CellStep::EditNext);
    Add(CellStep::Redraw);
}

// Decides between the two ways an entry can go on: a contract whose type lacks "OPT" is complete
// with its expiry, while an option still needs its type and strike.
void TradeCellCommit::ExpiryDate(bool unchanged)
{
    if (unchanged) {
        Add(CellStep::SelectNext);
        Add(CellStep::Focus);
        return;
    }
    const std::string value = Cell(kTbExpiryDate);
    const MasterRecord* contract = Find(kMasterExpiryContract, 4);
    if (contract == nullptr) {
        m_result.KeepSavedValue = true;
        CheckQuantity();
        Set(kTbExpiryDate, value);
        Add(CellStep::Show, kTbOptionType);
        Add(CellStep::OpenList);
        return;
    }
    // The contract's own type is tested rather than the cell's text, which may be what the user
    // typed.
    if (Upper(Text(contract->SecurityType)).find("OPT") == std::string::npos) {
        // A future: no option type or strike to enter.
        Add(CellStep::LockOption, -1, {}, 1);
        TakeContract(*contract);
        Add(CellStep::Redraw);
        // Must come before the steps for the client: if the quantity is 0 the check selects
        // Quantity, and an empty client then takes the selection over. With a client already
        // filled, the selection stays on Quantity.
        CheckQuantity();
        Add(CellStep::Show, kTbClientID);
        if (Cell(kTbClientID).empty()) {
            Add(CellStep::GoTo, kTbClientID);
            Add(CellStep::Focus);
            Add(CellStep::OpenEditor);
            Add(CellStep::OpenList);
        }
        return;
    }
    Add(CellStep::Show, kTbOptionType);
    // Unlocks the two option cells, which an earlier non-option expiry in this row may have made
    // read-only.
    Add(CellStep::LockOption, -1, {}, 0);
    Set(kTbExpiryDate, value);
    Add(CellStep::GoTo, kTbOptionType);
    Clear({kTbOptionType, kTbStrikePrice, kTbSecurityID});
    Add(CellStep::EditNext);
    Add(CellStep::Redraw);
}

// Asks the master with all five texts from Exchange to OptionType; no host or no answer lets the
// value pass.
void TradeCellCommit::OptionType()
{
    MasterRequest request;
    request.Kind = kMasterHasOptionType;
    for (int i = 0; i < 5; ++i)
        request.S[static_cast<std::size_t>(i)] = Cell(kTbExchange + i);
    const bool known = !m_master || m_master(request, nullptr).value_or(0) == 0;
    const std::string value = Cell(kTbOptionType);
    if (!known) {
        m_result.KeepSavedValue = true;
        Set(kTbOptionType, value);
        Add(CellStep::Show, kTbStrikePrice);
        Add(CellStep::OpenList);
        return;
    }
    Set(kTbOptionType, value);
    Add(CellStep::Show, kTbStrikePrice);
    Add(CellStep::GoTo, kTbStrikePrice);
    Clear({kTbStrikePrice, kTbSecurityID});
    Add(CellStep::EditNext);
    Add(CellStep::Redraw);
}

// With the strike all six key cells are there, so this is where an option's contract is settled.
void TradeCellCommit::StrikePrice()
{
    const MasterRecord* contract = Find(kMasterStrikeByTick, 6);
    if (contract == nullptr) {
        Add(CellStep::Show, kTbClientID);
        CheckQuantity();
        Add(CellStep::OpenList);
        return;
    }
    // The old id goes before the new contract is looked at, so a contract without an id leaves the
    // cell empty instead of showing the previous one.
    Clear({kTbSecurityID});
    if (Text(contract->SecurityID).empty())
        return;
    TakeContract(*contract);
    Add(CellStep::Redraw);
    Add(CellStep::Show, kTbClientID);
    CheckQuantity();
    Add(CellStep::GoTo, kTbClientID);
    Add(CellStep::Redraw);
    Add(CellStep::OpenEditor);
    Add(CellStep::OpenList);
}

// Records the client, proposes a quantity if there is none, and sends the user to Side unless
// side, price and quantity are all in place.
void TradeCellCommit::ClientId()
{
    const std::string value = Cell(kTbClientID);
    if (!value.empty())
        Add(CellStep::AddClientId, kTbClientID, value);
    if (Cell(kTbQuantity).empty()) {
        MasterRequest request;
        request.Kind = kMasterFindSecurity;
        request.S[kReqSegment] = Cell(kTbExchange);
        request.S[kReqSecurityID] = Cell(kTbSecurityID);
        if (m_master)
            m_master(request, nullptr);
        // The multiplier becomes the proposed quantity with its fraction cut off: 75 gives "75".
        // It is set before CheckQuantity, which then reads it from m_row and has no reason to
        // complain about an empty quantity.
        if (request.Result != nullptr)
            SetNumber(kTbQuantity, static_cast<double>(static_cast<std::int64_t>(request.Result->Multiplier)), 0);
    }
    // These steps follow those of the check, so Side ends up selected even when the check has just
    // asked for Quantity.
    if (!CheckQuantity()) {
        Add(CellStep::Show, kTbSide);
        Add(CellStep::GoTo, kTbSide);
        Add(CellStep::Focus);
        Add(CellStep::OpenEditor);
        Add(CellStep::OpenList);
    }
}

void TradeCellCommit::Side()
{
    const std::string value = Cell(kTbSide);
    // The comparison is exact, so "buy" or "BUY" is refused and the editor opens again. Quantity
    // is selected next whatever the check returns.
    if (value == "Buy" || value == "Sell") {
        CheckQuantity();
        Add(CellStep::Show, kTbPrice);
        Add(CellStep::Show, kTbQuantity);
        Add(CellStep::GoTo, kTbQuantity);
        Add(CellStep::Redraw);
        return;
    }
    m_result.KeepSavedValue = true;
    Add(CellStep::OpenEditor);
    Add(CellStep::Show, kTbQuantity);
    Add(CellStep::Show, kTbPrice);
    Add(CellStep::OpenList);
}

// Refuses a quantity of 0. Otherwise the pending quantity becomes 0 and the selection moves to
// Price, unless the row already passes the check and can stay where it is.
void TradeCellCommit::Quantity()
{
    if (LeadingInteger(Cell(kTbQuantity)) == 0) {
        m_result.KeepSavedValue = true;
        Add(CellStep::OpenList);
        return;
    }
    SetNumber(kTbPendingQuantity, 0, 0);
    if (!CheckQuantity()) {
        Add(CellStep::Show, kTbPrice);
        Add(CellStep::GoTo, kTbPrice);
        Add(CellStep::Redraw);
    }
}

// Works the other way round from the guided entry: the id finds the contract, and the contract
// fills the key cells. Option type and strike are written for a contract with a non-zero strike.
// An unknown id adds no steps.
void TradeCellCommit::SecurityId()
{
    MasterRequest request;
    request.Kind = kMasterFindSecurity;
    request.S[kReqSegment] = Cell(kTbExchange);
    request.S[kReqSecurityID] = Cell(kTbSecurityID);
    if (m_master)
        m_master(request, nullptr);
    const MasterRecord* contract = request.Result;
    if (contract == nullptr)
        return;
    Set(kTbSecurityID, Text(contract->SecurityID));
    Set(kTbSymbol, Text(contract->Symbol));
    Set(kTbExpiryDate, Text(contract->ExpiryDate));
    Set(kTbSecurityType, Text(contract->SecurityType));
    if (contract->StrikePrice != 0) {
        Set(kTbOptionType, Text(contract->OptionType));
        Set(kTbStrikePrice, Text(contract->StrikeText));
    }
    Add(CellStep::PriceFormat, -1, Text(contract->StrikePattern));
    Add(CellStep::Redraw);
}

// Asks before a rate is changed, because the Reprice step reaches every listed row of the
// contract, not just this one. The selection then moves on, or back after Shift+Tab, whatever the
// answer was.
void TradeCellCommit::Rate(const TradeCellEdit& edit)
{
    const double value = Number(Cell(edit.Column));
    const bool changed = edit.Trade != nullptr &&
                         (value != edit.Trade->SettelmentRate || value != edit.Trade->BhavCopy);
    if (edit.Editable && changed) {
        // Without a box nobody can agree, so the answer stays No and the stored rate is put back.
        int answer = VRK::UI::IDNO;
        if (m_box != nullptr) {
            VRK::UI::MessageBoxRequest request;
            request.caption = "Update";
            request.text = "Do you want to update price ?";
            request.buttonKind = VRK::UI::MB_KIND_YESNO;
            request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
            answer = m_box->Show(m_owner, request);
        }
        if (answer == VRK::UI::IDYES) {
            Add(CellStep::Reprice, edit.Column, {}, value);
            Add(CellStep::Redraw);
        } else {
            // Only this cell goes back; earlier accepted re-pricings stay to be saved.
            SetNumber(edit.Column, StoredRate(edit.Column, edit.Trade), kRateDecimals);
        }
    }
    Add(edit.BackTab ? CellStep::SelectPrevious : CellStep::SelectNext);
    Add(CellStep::Focus);
}

// The column must be a valid index, since its cell is read before the switch. A column without a
// case gives an empty list.
std::vector<std::string> TradeCellSuggestions(int column, const std::string& typed,
                                              const std::array<std::string, kTradeBookColumnCount>& row,
                                              const std::vector<std::string>& clientIds,
                                              const TradeBookMasterQuery& master)
{
    std::vector<std::string> list;
    auto filled = [&row](int count) {
        for (int i = 0; i < count; ++i)
            if (row[static_cast<std::size_t>(kTbExchange + i)].empty())
                return false;
        return true;
    };
    auto ask = [&](int kind, int texts) {
        // The master is asked once all cells to the left are filled: the strike list needs five,
        // from exchange to option type, while the exchange list needs none.
        if (!master || !filled(texts))
            return;
        MasterRequest request;
        request.Kind = kind;
        for (int i = 0; i < texts; ++i)
            request.S[static_cast<std::size_t>(i)] = row[static_cast<std::size_t>(kTbExchange + i)];
        request.S[kReqFilter] = typed;
        master(request, &list);
    };
    const std::string& current = row[static_cast<std::size_t>(column)];
    auto fixed = [&](std::initializer_list<const char*> names) {
        // The typed text is compared with the cell's current text, not with the names, so either
        // all names are offered or none.
        if (typed.empty() || current.find(typed) != std::string::npos)
            for (const char* name : names)
                list.emplace_back(name);
    };
    switch (column) {
    case kTbExchange:
        ask(kMasterPermittedSegments, 0);
        break;
    case kTbSecurityType:
        ask(kMasterListTypes, 1);
        break;
    case kTbSymbol:
        ask(kMasterListSymbols, 2);
        break;
    case kTbExpiryDate:
        ask(kMasterListExpiries, 3);
        break;
    case kTbOptionType:
        ask(kMasterListOptionTypes, 4);
        break;
    case kTbStrikePrice:
        ask(kMasterListStrikes, 5);
        break;
    case kTbClientID:
        // An id matches when it contains the typed text anywhere, with case respected; an empty
        // text matches every id.
        for (const std::string& id : clientIds)
            if (id.find(typed) != std::string::npos)
                list.push_back(id);
        break;
    case kTbSide:
        fixed({"Buy", "Sell"});
        break;
    case kTbProductType:
        fixed({"CARRY", "INTRADAY"});
        break;
    default:
        break;
    }
    return list;
}

}  // namespace VRK::KORV
