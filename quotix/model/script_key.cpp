/*
 * Builds contract keys, orders them, and fills fixed text fields through one bounded copy with a
 * different limit per field width. Keys are zeroed before their texts go in, which lets equality
 * compare raw bytes, while the ordering looks at the texts alone.
 */
#include "quotix/model/script_key.h"

#include "base/text_util.h"

namespace VRK::Quotix {

// The base is zeroed first: operator== compares all 98 bytes, so leftovers behind a short text
// would make equal keys differ.
ScriptKey::ScriptKey(const char* exchange, const char* securityId) : KorvuContractKey{}
{
    CopyName48(Exchange, exchange);
    CopyName48(SecurityID, securityId);
}

// Bytes behind a terminator do not count here, though they do in operator==, so two keys can tie
// in this order and still compare unequal.
bool ScriptKeyLess(const ScriptKey& a, const ScriptKey& b)
{
    // strncmp compares as unsigned bytes; the fields are always terminated within 49.
    const int exchange = std::strncmp(a.Exchange, b.Exchange, sizeof a.Exchange);
    // The security id decides only between keys of the same exchange.
    if (exchange != 0)
        return exchange < 0;
    return std::strncmp(a.SecurityID, b.SecurityID, sizeof a.SecurityID) < 0;
}

void CopyName48(char* destination, const char* source) { Util::CopyStringN(destination, source, kKeyTextChars); }
void CopyField16(char* destination, const char* source) { Util::CopyStringN(destination, source, 16); }
void CopyField24(char* destination, const char* source) { Util::CopyStringN(destination, source, 24); }
void CopyField32(char* destination, const char* source) { Util::CopyStringN(destination, source, 32); }
void CopyField64(char* destination, const char* source) { Util::CopyStringN(destination, source, 64); }

bool CStringEqualsA(std::u16string_view wide, const char* narrow)
{
    // The wide text is converted rather than the narrow one, and a null narrow text counts as
    // empty, so it equals an empty wide text.
    return Util::Utf16ToUtf8(wide) == std::string_view(narrow != nullptr ? narrow : "");
}

}  // namespace VRK::Quotix
