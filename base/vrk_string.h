#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace VRK::Base {

// A text with a 16-byte inline buffer and the '#'-letter format engine used for log
// lines. Thread: one at a time; holds no lock.
//
// Every operation that can grow the text returns false when no memory was available
// and then leaves the text as it was. The text always ends with a zero byte at
// GetLength(); the capacity (terminator included) is 16 or a multiple of 16.
//
// Format letters ('#' and one letter take one argument, in order):
//   ##  a '#'                        #c  char (promoted to int)
//   #C  const char* (null: nothing)  #W  const char16_t* as UTF-8 (null: nothing)
//   #t/#T  int8_t/uint8_t            #s/#S  int16_t/uint16_t
//   #i/#I  int32_t/uint32_t          #l  int64_t     #L, #Z  uint64_t
//   #d/#D/#f/#F  double, 2 decimals; a digit behind the letter (#d6) sets 0..8
//                decimals, 9 writes nothing for that argument.
// Any other letter, or '#' at the end, stops the engine with false; what was written
// before it stays.
class CVRKString {
public:
    static constexpr std::size_t kInlineCapacity = 16;
    static constexpr int kMaxDecimals = 8;

    CVRKString() noexcept;
    explicit CVRKString(const char* text);
    CVRKString(const CVRKString& other);
    CVRKString(CVRKString&& other) noexcept;
    CVRKString& operator=(const CVRKString& other);
    CVRKString& operator=(CVRKString&& other) noexcept;
    ~CVRKString();

    bool InitFromText(const char* text);
    bool InitCopy(const CVRKString& other);
    // Empties the text and makes room for n characters.
    bool Reserve(std::size_t n);
    // Back to the empty inline state.
    void Free();

    bool Assign(const char* text);  // null changes nothing
    bool AssignString(const CVRKString& other);
    bool AssignCurrentDirectory();  // unchanged when the system reports an error

    bool Append(const char* text);
    bool AppendString(const CVRKString& other);
    bool AppendBytes(const void* bytes, std::size_t n);
    bool AppendView(std::string_view text) { return AppendBytes(text.data(), text.size()); }
    bool AppendChar(char c);
    bool AppendInt(std::int32_t value);
    bool AppendInt64(std::int64_t value);
    bool AppendUInt64(std::uint64_t value);
    // Each byte as two upper-case hex digits and a blank.
    bool AppendHex(const void* bytes, std::size_t n);
    // Fixed-point text; the digit behind the last kept one is truncated, not rounded,
    // before it decides the rounding. False, nothing appended, for decimals > 8.
    bool AppendDouble(double value, int decimals);

    bool AppendFormat(const char* format, ...);
    bool Format(const char* format, ...);
    bool AppendFormatV(const char* format, va_list args);

    // Room for n characters plus the terminator: capacity becomes (n / 16 + 1) * 16.
    bool Grow(std::size_t n);

    const char* GetString() const { return m_heap != nullptr ? m_heap : m_inline; }
    const char* c_str() const { return GetString(); }
    std::size_t GetLength() const { return m_length; }
    std::size_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_length == 0; }
    bool IsOnHeap() const { return m_heap != nullptr; }
    std::string_view View() const { return {GetString(), m_length}; }
    std::string ToStdString() const { return std::string(View()); }

    // Cuts the text to n characters (no effect when it is shorter).
    void Truncate(std::size_t n);

private:
    char* Data() { return m_heap != nullptr ? m_heap : m_inline; }
    // Makes sure `free` characters fit behind the text; grows by at least `step`.
    bool EnsureFree(std::size_t free, std::size_t step = 0);
    bool AppendSigned(std::int64_t value);
    bool AppendUnsigned(std::uint64_t value);
    bool AppendWide(const char16_t* text);

    char* m_heap = nullptr;
    std::size_t m_length = 0;
    std::size_t m_capacity = kInlineCapacity;
    char m_inline[kInlineCapacity] = {};
};

inline bool operator==(const CVRKString& a, const CVRKString& b) { return a.View() == b.View(); }
inline bool operator==(const CVRKString& a, std::string_view b) { return a.View() == b; }

}  // namespace VRK::Base
