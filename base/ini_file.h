#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// "config.ini" and its kind: sections and keys compared without regard to ASCII case,
// values read trimmed (one pair of enclosing quotes removed), and a write that changes
// one value and leaves every other line, comment and line ending as it was.
namespace VRK::Util {

// The section that holds the program's switches.
inline constexpr const char* kCommonSection = "COMMON";

// The text of one INI file. Thread: one at a time; no lock.
class CIniDocument {
public:
    CIniDocument() = default;
    explicit CIniDocument(std::string text) : m_text(std::move(text)) {}

    // The first value of key in the first section of that name that holds it.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    // Replaces the value on the key's line (keeping the key's spelling and the text
    // before '='), or adds "key=value" behind the section's last line, or adds the
    // section at the end. False, nothing changed, for a name or value that would break
    // the file's lines: an empty key, a line break anywhere, '=' in a key, ']' in a section.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // Removes the key's first line (the one Get reads); false when there is none.
    bool Remove(std::string_view section, std::string_view key);
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// The value, or the default when the key is missing or empty; the file is not changed.
std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue = {});

// The value of key in section "COMMON". A missing or empty key gets the default (or an
// empty value) written into the file, so the file lists every key the program asks for.
std::string ReadCommonIniString(const std::string& file, std::string_view key, std::string_view defaultValue = {});

// Writes one value (the file is rewritten through a temporary file and a rename and
// left alone when the value is already there). False, with a log line, on failure.
bool WriteIniString(const std::string& file, std::string_view section, std::string_view key, std::string_view value);
// Writes several values of one section in one rewrite: the file ends as after WriteIniString
// of each in turn, but is read, replaced and made to reach the disk once, not once per key.
// False, with a log line for each key not written, on failure.
bool WriteIniStrings(const std::string& file, std::string_view section,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values);
// Removes the key's line from the file (a missing key is no failure). False, with a log
// line, when the file cannot be rewritten.
bool DeleteIniKey(const std::string& file, std::string_view section, std::string_view key);
// Writes a signed integer in decimal and returns the value.
std::int32_t WriteIniInt(const std::string& file, std::string_view section, std::string_view key, std::int32_t value);

// While one lives, every read and write above, of any file and from any thread, goes to a
// copy of the file kept in memory, and the last one to end writes each changed file once:
// start-up reads a few dozen keys that write their defaults, and each rewrite (a new file and
// a rename) costs milliseconds on a busy disk. The file ends as the writes one by one would
// have left it; a reader of its bytes outside these functions sees it as it was until the
// end. A final write that fails is logged for each key it held, as it would have been at once.
// Nests.
class CIniWriteBatch {
public:
    CIniWriteBatch();
    ~CIniWriteBatch();
    CIniWriteBatch(const CIniWriteBatch&) = delete;
    CIniWriteBatch& operator=(const CIniWriteBatch&) = delete;
};

}  // namespace VRK::Util
