#pragma once
// ImportScanner: the libraries a shared object asks the dynamic loader for (its DT_NEEDED
// entries), read from the file's bytes without loading it. The bytes come from outside
// (a downloaded plug-in), so every offset, size and count is checked against the file
// before it is followed; a file that does not hold a well-formed dynamic section is
// refused, never read past.
//
// Thread: one scanner per check, used by one thread; no shared state, no lock.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace VRK::Plugins {

class ImportScanner {
public:
    // Reads the whole file into memory and walks its dynamic section. False when the file
    // is empty, unreadable, not a little-endian ELF shared object or executable, or its
    // headers point outside the file ("No Import Table!" when it has no dynamic section).
    bool Scan(const std::string& path);
    // The same walk over bytes already in memory (the fuzz target's entry).
    bool ScanBytes(const std::uint8_t* data, std::size_t size);

    // Every imported library name, each once.
    const std::set<std::string>& Names() const { return m_names; }
    // The imported names of the UI toolkit's widget library, joined with ",".
    const std::string& Matching() const { return m_matching; }
    // Why the last scan failed; empty after a success.
    const std::string& Error() const { return m_error; }

    // Whether a library name is one of the UI toolkit's widget library ("libQt<n>Widgets...").
    static bool IsWidgetLibraryName(std::string_view name);

private:
    bool Fail(const char* reason);

    std::set<std::string> m_names;
    std::string m_matching;
    std::string m_error;
};

// The product version note a program or plug-in file carries (KORVU_DECLARE_VERSION_NOTE of
// the plug-in interface), found through the file's note segments. The bytes come from
// outside like the imports, so the walk is bounded the same way.
struct VersionNote {
    std::string ProductVersion;
    std::string Description;
};
// False, with out untouched, when the bytes hold no well-formed note of ours.
bool ReadVersionNote(const std::uint8_t* data, std::size_t size, VersionNote& out);
bool ReadVersionNoteFile(const std::string& path, VersionNote& out);

}  // namespace VRK::Plugins
