/*
 * Defines which fields make two trades one position, and which stored views answer a request. The
 * hash, the equality and the order read the same ten fields, so a field added to one must be added
 * to the other two, and to MakePositionKey, which builds a lookup key from a stored record.
 * RefreshTexts turns a record's fields into display texts and has to be called again after they
 * change.
 */
#include "positions/net_position_key.h"

#include <cstdio>
#include <cstring>

#include "base/containers/fixed_text_hash.h"
#include "base/text_util.h"

namespace VRK::KORV {

namespace {

// strncmp compares unsigned bytes and stops at the first terminator of either side; the
// width keeps it inside the field.
template <std::size_t N>
int CompareKeyText(const char (&a)[N], const char (&b)[N])
{
    return std::strncmp(a, b, N);
}

template <std::size_t N, std::size_t M>
void CopyText(char (&to)[N], const char (&from)[M])
{
    static_assert(N == M, "key and record texts have the same width");
    std::memcpy(to, from, N);
    // A source filled to its last byte loses that byte here, so the copy is terminated whatever
    // came in.
    to[N - 1] = 0;
}

std::u16string Wide(std::string_view text) { return VRK::Util::Utf8ToUtf16(text); }

// Each row holds the requested view, then its Positions, Combo and Branch lists. A request for
// view 5 reads stored views 5, 2 and 3 for Positions, 5 alone for Combo, and 5, 1 and 3 for
// Branch.
constexpr ViewCombination kViewCombinations[] = {
    {1, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {2, {2, 1, 0}, {2, 1, 0}, {2, 1, 0}}, {3, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}},
    {4, {4, 2, 0}, {4, 0, 0}, {4, 2, 0}}, {5, {5, 2, 3}, {5, 0, 0}, {5, 1, 3}}, {6, {6, 1, 0}, {6, 0, 0}, {6, 0, 0}},
};

}  // namespace

std::int32_t KeyState(const TradeRecord& key) { return key.TradeState; }

namespace {

using Base::HashWord;

std::uint64_t HashNumber(std::uint64_t seed, std::uint64_t value) { return HashWord(seed, value); }

}  // namespace

// Equal keys have to hash alike, so nothing outside the compared fields may enter: two trades that
// differ only in price or quantity must land on the same position.
std::size_t NetPositionKeyHash::operator()(const TradeRecord& key) const
{
    std::uint64_t h = 14695981039346656037ull;
    h = Base::HashFixedText(h, key.SecurityID);
    h = Base::HashFixedText(h, key.ManagerID);
    h = Base::HashFixedText(h, key.ClientID);
    h = Base::HashFixedText(h, key.MemberID);
    h = Base::HashFixedText(h, key.Exchange);
    // Going through 32 unsigned bits keeps a negative value from being sign-extended: -1 enters as
    // 4,294,967,295.
    h = HashNumber(h, static_cast<std::uint32_t>(key.ProductType));
    h = HashNumber(h, key.OpenClose);
    h = Base::HashFixedText(h, key.StrategyName);
    h = Base::HashFixedText(h, key.PluginID);
    return HashNumber(h, static_cast<std::uint32_t>(KeyState(key)));
}

bool NetPositionKeyEqual::operator()(const TradeRecord& a, const TradeRecord& b) const
{
    return CompareKeyText(a.SecurityID, b.SecurityID) == 0 && CompareKeyText(a.ManagerID, b.ManagerID) == 0 &&
           CompareKeyText(a.ClientID, b.ClientID) == 0 && CompareKeyText(a.MemberID, b.MemberID) == 0 &&
           CompareKeyText(a.Exchange, b.Exchange) == 0 && a.ProductType == b.ProductType &&
           a.OpenClose == b.OpenClose && CompareKeyText(a.StrategyName, b.StrategyName) == 0 &&
           CompareKeyText(a.PluginID, b.PluginID) == 0 && KeyState(a) == KeyState(b);
}

bool NetPositionKeyLess::operator()(const TradeRecord& a, const TradeRecord& b) const
{
    // A difference settles the order at once, and equal texts fall through to the next field.
    // Swapping two of these tests would change the order in which a sorted container lists its
    // keys.
    if (int c = CompareKeyText(a.SecurityID, b.SecurityID))
        return c < 0;
    if (int c = CompareKeyText(a.ManagerID, b.ManagerID))
        return c < 0;
    if (int c = CompareKeyText(a.ClientID, b.ClientID))
        return c < 0;
    if (int c = CompareKeyText(a.MemberID, b.MemberID))
        return c < 0;
    if (int c = CompareKeyText(a.Exchange, b.Exchange))
        return c < 0;
    const std::int32_t productA = a.ProductType, productB = b.ProductType;
    if (productA != productB)
        return productA < productB;
    const std::uint8_t openA = a.OpenClose, openB = b.OpenClose;
    if (openA != openB)
        return openA < openB;
    if (int c = CompareKeyText(a.StrategyName, b.StrategyName))
        return c < 0;
    if (int c = CompareKeyText(a.PluginID, b.PluginID))
        return c < 0;
    return KeyState(a) < KeyState(b);
}

TradeRecord MakePositionKey(const NetPositionRecord& r)
{
    // State is not copied and keeps the empty trade's 0, so a key made here does not match a
    // position whose State is another number.
    TradeRecord key = MakeEmptyTrade();
    CopyText(key.UserID, r.UserID);
    CopyText(key.ManagerID, r.ManagerID);
    CopyText(key.ClientID, r.ClientID);
    CopyText(key.MemberID, r.MemberID);
    key.ProductType = r.ProductType;
    key.OpenClose = r.OpenClose;
    CopyText(key.StrategyName, r.StrategyName);
    CopyText(key.PluginID, r.PluginID);
    // From here to SecurityType the fields describe the contract but are not compared, so they
    // have no effect on a lookup.
    key.Feature = r.Feature;
    key.Multiplier = r.Multiplier;
    CopyText(key.ExpiryDate, r.ExpiryDate);
    CopyText(key.Symbol, r.Symbol);
    CopyText(key.OptionType, r.OptionType);
    key.StrikePrice = r.StrikePrice;
    CopyText(key.SecurityType, r.SecurityType);
    CopyText(key.Exchange, r.Exchange);
    CopyText(key.SecurityID, r.SecurityID);
    return key;
}

void NetPositionEntry::RefreshTexts()
{
    const NetPositionRecord& r = Record;
    char strike[64];
    // A strike of 1250.5 reads 1250.50. snprintf cuts a longer text to the 63 characters the
    // buffer has room for.
    std::snprintf(strike, sizeof strike, "%.2lf", static_cast<double>(r.StrikePrice));
    Texts[0] = Wide(FieldText(r.ClientID));
    Texts[1] = Wide(FieldText(r.ManagerID));
    Texts[2].clear();
    Texts[3] = Wide(FieldText(r.Exchange));
    Texts[4] = Wide(FieldText(r.StrategyName));
    Texts[5] = Wide(FieldText(r.PluginID));
    Texts[6] = Wide(FieldText(r.MemberID));
    Texts[7] = Wide(FieldText(r.SecurityType));
    Texts[8] = Wide(FieldText(r.Symbol));
    Texts[9] = Wide(FieldText(r.ExpiryDate));
    Texts[10] = Wide(FieldText(r.OptionType));
    Texts[11] = Wide(strike);
    Texts[12].clear();
}

std::span<const ViewCombination> ViewCombinations() { return kViewCombinations; }

std::array<std::int32_t, 3> StoredViewsFor(std::int32_t requested, ViewQuery query)
{
    for (const ViewCombination& row : kViewCombinations) {
        if (row.Requested != requested)
            continue;
        switch (query) {
        case ViewQuery::Positions:
            return row.Positions;
        case ViewQuery::Combo:
            return row.Combo;
        case ViewQuery::Branch:
            return row.Branch;
        }
    }
    // Reached by a view without a row: 9 gives 9, 0, 0, and the first 0 ends the list.
    return {requested, 0, 0};
}

}  // namespace VRK::KORV
