// Fuzz target of the plug-in import and version-note readers: any bytes as a library file.
// Nothing may read past the bytes given.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/elf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> copy(data, data + size);
    VRK::Plugins::ImportScanner scanner;
    scanner.ScanBytes(copy.data(), copy.size());
    VRK::Plugins::VersionNote note;
    VRK::Plugins::ReadVersionNote(copy.data(), copy.size(), note);
    return 0;
}
