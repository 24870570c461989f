/*
 * Ties a watch row to its security master record and formats prices by that record's pattern. The
 * row keeps the pointer and also its own copies of the identity texts, which SetMaster changes
 * together.
 */
#include "quotix/model/watch_row.h"

#include <cstring>

#include "base/number_util.h"

namespace VRK::Quotix {

namespace {

template <std::size_t N, std::size_t M>
void CopyWhole(char (&to)[N], const char (&from)[M])
{
    // The full width is copied, terminator and fill included, so a width that differed would cut a
    // text or read past its field.
    static_assert(N == M, "row and master fields have one width");
    std::memcpy(to, from, N);
}

}  // namespace

void WatchRow::SetMaster(const MasterRecord* master)
{
    // Only the pointer is kept: the record must outlive its use through the row, or SetMaster must
    // be called again.
    Master = master;
    if (master == nullptr) {
        MasterKey = ScriptKey();
        std::memset(SecurityType, 0, sizeof SecurityType);
        std::memset(Symbol, 0, sizeof Symbol);
        std::memset(ExpiryDate, 0, sizeof ExpiryDate);
        std::memset(OptionType, 0, sizeof OptionType);
        std::memset(StrikePrice, 0, sizeof StrikePrice);
        std::memset(ScriptId, 0, sizeof ScriptId);
        return;
    }
    CopyWhole(MasterKey.Exchange, master->Exchange);
    CopyWhole(MasterKey.SecurityID, master->SecurityID);
    CopyWhole(SecurityType, master->SecurityType);
    CopyWhole(Symbol, master->Symbol);
    CopyWhole(ExpiryDate, master->ExpiryDate);
    CopyWhole(OptionType, master->OptionType);
    CopyWhole(StrikePrice, master->StrikeText);
    CopyWhole(ScriptId, master->ScriptID);
}

std::string FormatRowText(const MasterRecord& master, double price)
{
    // The length is bounded by the field, so a pattern that fills it without a terminator is not
    // read past its end.
    const std::size_t length = strnlen(master.StrikePattern, sizeof master.StrikePattern);
    return Util::FormatDouble(price, std::string(master.StrikePattern, length));
}

}  // namespace VRK::Quotix
