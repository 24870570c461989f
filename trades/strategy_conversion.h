#pragma once
// The strategy-name conversion without a window: the dialog's checks and quantity steps,
// and the trade split off a partly converted row.

#include <cstdint>
#include <string>

#include "base/records/trade_record.h"

namespace VRK::KORV {

inline constexpr const char* kConversionCaption = "LocalTrade";
inline constexpr const char* kInvalidQuantity = "Invalid Quantity Value..!!";
inline constexpr const char* kInvalidQuantityAndName = "Invalid Quantity Value \n and StrategyName!!";
inline constexpr const char* kInvalidStrategyName = "Invalid StrategyName..!!";

// What dialog 585 starts from and what its accepted OK hands the command (which fills the
// store's conversion values from it). Quantities are quantities, never lots.
struct ConversionDialogState {
    // What the dialog starts from.
    std::string StartingQuantity;  // the row's quantity as text
    std::string OldStrategyName;
    std::size_t SelectionCount = 1;
    std::int32_t LotSize = 0;  // 0: no lot check and no stepping by lots
    bool HasMaster = false;    // the row's trade has a contract (Up and Down step only then)
    // What an accepted OK sets.
    bool Confirmed = false;
    std::string NewStrategyName;
    std::int32_t Moved = 0;
    std::int32_t Remaining = 0;
};

// The decisions of dialog 585. Thread: the dialog's.
class StrategyConversionRules {
public:
    explicit StrategyConversionRules(ConversionDialogState& request) : m_request(request) {}

    bool SeveralRows() const { return m_request.SelectionCount > 1; }
    // The quantity field is enabled for one row only; its first text and the name's.
    std::string FirstQuantityText() const { return SeveralRows() ? std::string() : m_request.StartingQuantity; }
    std::string FirstNameText() const { return SeveralRows() ? std::string() : m_request.OldStrategyName; }

    enum class Field { None, Quantity, Name };
    struct Verdict {
        bool Accepted = false;
        std::string Message;  // shown captioned "LocalTrade" when not empty
        Field Select = Field::None;
    };
    // OK with the typed texts; an accepted verdict has filled and confirmed the request.
    Verdict Ok(const std::string& typedQuantity, const std::string& typedName);
    // Cancel, Esc and the close box.
    void Cancel() { m_request.Confirmed = false; }

    struct Step {
        bool Handled = false;  // the key is the dialog's (swallowed)
        std::string Text;      // the quantity's new text, when not empty
        std::string Message;   // the refusal, when not empty
    };
    // Up or Down in a field; `inQuantity` when the quantity field has the focus.
    Step StepQuantity(const std::string& current, bool up, bool inQuantity) const;

private:
    ConversionDialogState& m_request;
};

// The integer a typed text starts with (0 for none), as the dialog reads it.
std::int32_t LeadingInteger(const std::string& text);

// The trade split off a row of which `moved` moves to `newName`: built from the trade as it
// was, with fresh ids and times (`nowNs`: UTC nanoseconds; `utcOffsetSeconds`: the local
// zone's offset the exchange times carry).
TradeRecord MakeSplitOffTrade(const TradeRecord& before, std::int32_t moved, const std::string& newName,
                              std::int64_t nowNs, std::int64_t utcOffsetSeconds);

}  // namespace VRK::KORV
