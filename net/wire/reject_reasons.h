#pragma once
// The texts of the access server's numeric reject codes, shown for a refused order or
// a server error that arrives without a text of its own.

#include <array>
#include <cstdint>
#include <map>
#include <span>

namespace VRK::Net {

inline constexpr std::size_t REJECT_REASON_TEXT_SIZE = 513;  // 512 characters and a zero byte

// Zero-terminated text; callers copy the whole buffer into their own record.
using RejectReasonText = std::array<char, REJECT_REASON_TEXT_SIZE>;

// Thread: filled once on the UI thread before any session exists, read-only afterwards: any
// thread may look up without a lock. An unknown code reads as an empty text without
// being added, so looking up stays a read.
class RejectReasonTable {
public:
    // Writes the built-in texts, replacing whatever the table held.
    void Fill();

    // The text of the code; an empty text for a code that has none (or before Fill).
    const RejectReasonText& Lookup(std::uint16_t code) const;

    // An order or error refused with a code but without a text of the server's own gets
    // the table's text; a text the server sent is kept.
    void FillEmptyReason(std::uint16_t code, std::span<char, REJECT_REASON_TEXT_SIZE> reason) const;

    bool Contains(std::uint16_t code) const { return m_texts.count(code) != 0; }
    std::size_t Size() const { return m_texts.size(); }

private:
    std::map<std::uint16_t, RejectReasonText> m_texts;
};

// The built-in texts, filled on the first call (the application object's start-up makes
// it) and never changed after: what a session or an order path reads without a table of
// its own.
const RejectReasonTable& BuiltInRejectReasons();

}  // namespace VRK::Net
