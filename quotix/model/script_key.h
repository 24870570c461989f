#pragma once
// The contract key of every watch row and quote (exchange, security id; the interface
// header's KorvuContractKey byte for byte), its order, and the bounded copies that fill the
// fixed text fields of rows and keys.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/plugin_api/korvu_plugin_api.h"

namespace VRK::Quotix {

inline constexpr std::size_t kKeyTextChars = 48;  // each half holds at most this, then NUL

// Plain data; any thread.
struct ScriptKey : KorvuContractKey {
    ScriptKey() : KorvuContractKey{} {}
    // Zero-filled, then each text cut to its first 48 characters.
    ScriptKey(const char* exchange, const char* securityId);
    ScriptKey(const std::string& exchange, const std::string& securityId)
        : ScriptKey(exchange.c_str(), securityId.c_str())
    {}
    // Every byte compared, the zero fill behind the texts included.
    bool operator==(const ScriptKey& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
    bool IsEmpty() const { return Exchange[0] == '\0' || SecurityID[0] == '\0'; }
};
static_assert(sizeof(ScriptKey) == 98);
static_assert(offsetof(ScriptKey, Exchange) == 0 && offsetof(ScriptKey, SecurityID) == 49);

// Exchange texts compared as bytes, then security id texts: "10" orders before "2".
bool ScriptKeyLess(const ScriptKey& a, const ScriptKey& b);
struct ScriptKeyOrder {
    bool operator()(const ScriptKey& a, const ScriptKey& b) const { return ScriptKeyLess(a, b); }
};

// At most 48 characters into a 49-byte field, terminated; a null source gives an empty
// field, a null destination does nothing.
void CopyName48(char* destination, const char* source);
// At most 16, 24, 32 or 64 characters, terminated (the destination holds one byte more).
void CopyField16(char* destination, const char* source);
void CopyField24(char* destination, const char* source);
void CopyField32(char* destination, const char* source);
void CopyField64(char* destination, const char* source);
// A wide text equals an 8-bit (UTF-8) text exactly.
bool CStringEqualsA(std::u16string_view wide, const char* narrow);

}  // namespace VRK::Quotix
