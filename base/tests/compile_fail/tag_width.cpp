// Compiled by the tag-width tests (base/CMakeLists.txt), never linked. Without TAG_CASE it
// must compile: the same calls with the tag's own width. With TAG_CASE=n, case n writes,
// reads or declares a value of the wrong width or kind, and the build must fail.
#include <cstdint>

#include "base/tags.h"
#include "base/wire/tag_value.h"

namespace Tag = VRK::Tag;

enum class SideCode : std::uint8_t { Buy = 1 };

bool Use(VRK::Base::CTagValueMessage& m, VRK::Base::CTagValueReader& r)
{
    std::uint8_t side = 0;
    std::int32_t quantity = 0;
    double price = 0;
    std::int64_t time = 0;
    bool ok = m.Add(Tag::Side, side) && m.Add(Tag::Side, SideCode::Buy) && m.Add(Tag::TradedQuantity, quantity) &&
              m.Add(Tag::Price, price) && m.Add(Tag::OrderTime, time) && m.Add(Tag::DepthType, quantity) &&
              m.Add(Tag::InterestRate, price) && r.Get(Tag::Side, side) && r.Get(Tag::Price, price);
#if TAG_CASE == 1
    ok &= m.Add(Tag::Side, quantity);  // four bytes under a one-byte tag
#elif TAG_CASE == 2
    ok &= m.Add(Tag::TradedQuantity, side);  // one byte under a four-byte tag
#elif TAG_CASE == 3
    ok &= m.Add(Tag::Price, time);  // eight bytes, but an integer under a double's tag
#elif TAG_CASE == 4
    ok &= m.Add(Tag::OrderTime, price);  // eight bytes, but a double under a time's tag
#elif TAG_CASE == 5
    ok &= m.Add(Tag::DepthType, side);  // the range's one byte where the tag is written as four
#elif TAG_CASE == 6
    ok &= m.Add(Tag::Symbol, quantity);  // a number under a text's tag
#elif TAG_CASE == 7
    ok &= r.Get(Tag::TradedQuantity, time);  // eight bytes read from a four-byte tag
#elif TAG_CASE == 8
    ok &= r.Get(Tag::InterestRate, quantity);  // four bytes read from the rate's double
#elif TAG_CASE == 9
    constexpr VRK::Base::TagOf<std::uint8_t> kWrong{20004};  // a dictionary entry whose type misses its range
    ok &= m.Add(kWrong, side);
#endif
    return ok;
}
