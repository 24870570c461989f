#pragma once
// A minimal 64-bit little-endian ELF shared object for tests: one load segment covering
// the whole file, a dynamic segment with the given DT_NEEDED names and its string table.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace VRK::Plugins::Testing {

inline std::vector<std::uint8_t> MakeElf(const std::vector<std::string>& needed)
{
    constexpr std::size_t kHeader = 64, kPhdr = 56, kPhdrs = 2;
    std::string strtab(1, '\0');
    std::vector<std::uint64_t> offsets;
    for (const std::string& name : needed) {
        offsets.push_back(strtab.size());
        strtab += name;
        strtab += '\0';
    }
    const std::size_t dynOffset = kHeader + kPhdr * kPhdrs;
    const std::size_t dynCount = needed.size() + 3;  // names, strtab, strsz, null
    const std::size_t strOffset = dynOffset + dynCount * 16;
    std::vector<std::uint8_t> bytes(strOffset + strtab.size(), 0);
    auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(bytes.data(), ident, sizeof ident);
    put(16, 3, 2);   // shared object
    put(18, 62, 2);  // x86-64
    put(20, 1, 4);
    put(32, kHeader, 8);  // program headers
    put(52, kHeader, 2);
    put(54, kPhdr, 2);
    put(56, kPhdrs, 2);
    // PT_LOAD over the whole file at address 0x1000.
    put(kHeader, 1, 4);
    put(kHeader + 8, 0, 8);
    put(kHeader + 16, 0x1000, 8);
    put(kHeader + 32, bytes.size(), 8);
    put(kHeader + 40, bytes.size(), 8);
    // PT_DYNAMIC.
    put(kHeader + kPhdr, 2, 4);
    put(kHeader + kPhdr + 8, dynOffset, 8);
    put(kHeader + kPhdr + 16, 0x1000 + dynOffset, 8);
    put(kHeader + kPhdr + 32, dynCount * 16, 8);
    std::size_t at = dynOffset;
    for (const std::uint64_t offset : offsets) {
        put(at, 1, 8);
        put(at + 8, offset, 8);
        at += 16;
    }
    put(at, 5, 8);
    put(at + 8, 0x1000 + strOffset, 8);
    put(at + 16, 10, 8);
    put(at + 24, strtab.size(), 8);
    std::memcpy(bytes.data() + strOffset, strtab.data(), strtab.size());
    return bytes;
}

}  // namespace VRK::Plugins::Testing
