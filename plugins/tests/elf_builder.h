#pragma once
// A minimal 64-bit little-endian ELF shared object for tests: one load segment covering
// the whole file, a dynamic segment with the given DT_NEEDED names and its string table.

#include <algorithm>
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

// One note as a note segment holds it: sizes, type, owner and descriptor, each padded to 4.
struct NoteSpec {
    std::string Owner = std::string("KORVU", 6);  // with its NUL
    std::uint32_t Type = 1;
    std::vector<std::uint8_t> Descriptor;
    std::int64_t DescriptorSizeOverride = -1;  // written instead of the descriptor's size
};

// A version note's descriptor: the two NUL-padded fields.
inline std::vector<std::uint8_t> VersionDescriptor(const std::string& version, const std::string& description)
{
    std::vector<std::uint8_t> bytes(96, 0);
    std::memcpy(bytes.data(), version.data(), std::min<std::size_t>(version.size(), 32));
    std::memcpy(bytes.data() + 32, description.data(), std::min<std::size_t>(description.size(), 64));
    return bytes;
}

// A 64-bit shared object whose one program header is a PT_NOTE over the given notes.
inline std::vector<std::uint8_t> MakeNoteElf(const std::vector<NoteSpec>& notes)
{
    constexpr std::size_t kHeader = 64, kPhdr = 56;
    auto pad = [](std::size_t n) { return (n + 3) / 4 * 4; };
    std::vector<std::uint8_t> bytes(kHeader + kPhdr, 0);
    auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(bytes.data(), ident, sizeof ident);
    put(16, 3, 2);
    put(18, 62, 2);
    put(20, 1, 4);
    put(32, kHeader, 8);
    put(52, kHeader, 2);
    put(54, kPhdr, 2);
    put(56, 1, 2);
    const std::size_t noteOffset = bytes.size();
    for (const NoteSpec& note : notes) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 12 + pad(note.Owner.size()) + pad(note.Descriptor.size()), 0);
        put(at, note.Owner.size(), 4);
        put(at + 4,
            note.DescriptorSizeOverride >= 0 ? static_cast<std::uint64_t>(note.DescriptorSizeOverride)
                                             : note.Descriptor.size(),
            4);
        put(at + 8, note.Type, 4);
        std::memcpy(bytes.data() + at + 12, note.Owner.data(), note.Owner.size());
        if (!note.Descriptor.empty())
            std::memcpy(bytes.data() + at + 12 + pad(note.Owner.size()), note.Descriptor.data(),
                        note.Descriptor.size());
    }
    put(kHeader, 4, 4);  // PT_NOTE
    put(kHeader + 8, noteOffset, 8);
    put(kHeader + 32, bytes.size() - noteOffset, 8);
    put(kHeader + 40, bytes.size() - noteOffset, 8);
    put(kHeader + 48, 4, 8);
    return bytes;
}

}  // namespace VRK::Plugins::Testing
