#include "plugins/elf_reader.h"

#include "base/plugin_api/korvu_plugin_api.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace VRK::Plugins {

namespace {

// ELF identification and the few header fields the walk needs, for both classes.
constexpr std::uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint16_t kTypeExec = 2;
constexpr std::uint16_t kTypeShared = 3;
constexpr std::uint32_t kSegmentLoad = 1;
constexpr std::uint32_t kSegmentDynamic = 2;
constexpr std::uint32_t kSegmentNote = 4;
constexpr std::int64_t kDynNull = 0;
constexpr std::int64_t kDynNeeded = 1;
constexpr std::int64_t kDynStrtab = 5;
constexpr std::int64_t kDynStrsz = 10;
// A library with more entries than this is not a plug-in of ours; the walk stops there.
constexpr std::size_t kMaxDynamicEntries = 1u << 16;
constexpr std::size_t kMaxProgramHeaders = 1u << 12;

// Little-endian reads that answer false instead of passing the end.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Has(std::uint64_t offset, std::uint64_t length) const { return offset <= m_size && length <= m_size - offset; }
    template <typename T>
    bool Read(std::uint64_t offset, T& out) const
    {
        if (!Has(offset, sizeof(T)))
            return false;
        out = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out = static_cast<T>(out | (static_cast<T>(m_data[offset + i]) << (8 * i)));
        return true;
    }
    // Width 4 or 8 by the file's class, widened to 64 bits.
    bool ReadWord(std::uint64_t offset, bool wide, std::uint64_t& out) const
    {
        if (wide)
            return Read(offset, out);
        std::uint32_t narrow = 0;
        const bool ok = Read(offset, narrow);
        out = narrow;
        return ok;
    }
    // A NUL-terminated text starting at offset and ending before limit.
    bool ReadText(std::uint64_t offset, std::uint64_t limit, std::string& out) const
    {
        if (limit > m_size || offset >= limit)
            return false;
        const auto* begin = m_data + offset;
        const void* nul = std::memchr(begin, 0, static_cast<std::size_t>(limit - offset));
        if (nul == nullptr)
            return false;
        out.assign(reinterpret_cast<const char*>(begin),
                   static_cast<const char*>(nul) - reinterpret_cast<const char*>(begin));
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

struct Segment {
    std::uint32_t Type = 0;
    std::uint64_t Offset = 0, Address = 0, FileSize = 0, Align = 0;
};

// The identification and program headers both walks share; false (reason set) when the
// file is not one we read or its table lies outside it.
bool ReadSegments(const Bytes& bytes, const std::uint8_t* data, std::size_t size, std::vector<Segment>& segments,
                  const char*& reason)
{
    if (data == nullptr || size == 0) {
        reason = "empty";
        return false;
    }
    if (size < 16 || std::memcmp(data, kElfMagic, sizeof kElfMagic) != 0) {
        reason = "not ELF";
        return false;
    }
    const std::uint8_t elfClass = data[4];
    if ((elfClass != kClass32 && elfClass != kClass64) || data[5] != kLittleEndian) {
        reason = "unsupported ELF class";
        return false;
    }
    const bool wide = elfClass == kClass64;
    std::uint16_t type = 0, headerSize = 0, count = 0;
    std::uint64_t table = 0;
    if (!bytes.Read(16, type) || !bytes.ReadWord(wide ? 32 : 28, wide, table) ||
        !bytes.Read(wide ? 54 : 42, headerSize) || !bytes.Read(wide ? 56 : 44, count)) {
        reason = "truncated header";
        return false;
    }
    if (type != kTypeExec && type != kTypeShared) {
        reason = "not a shared object";
        return false;
    }
    const std::uint16_t minimum = wide ? 56 : 32;
    if (headerSize < minimum || count == 0 || count > kMaxProgramHeaders ||
        !bytes.Has(table, static_cast<std::uint64_t>(headerSize) * count)) {
        reason = "bad program headers";
        return false;
    }
    segments.clear();
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + static_cast<std::uint64_t>(i) * headerSize;
        Segment segment;
        bool ok = bytes.Read(at, segment.Type);
        if (wide)
            ok = ok && bytes.Read(at + 8, segment.Offset) && bytes.Read(at + 16, segment.Address) &&
                 bytes.Read(at + 32, segment.FileSize) && bytes.Read(at + 48, segment.Align);
        else
            ok = ok && bytes.ReadWord(at + 4, false, segment.Offset) &&
                 bytes.ReadWord(at + 8, false, segment.Address) && bytes.ReadWord(at + 16, false, segment.FileSize) &&
                 bytes.ReadWord(at + 28, false, segment.Align);
        if (!ok) {
            reason = "bad program headers";
            return false;
        }
        segments.push_back(segment);
    }
    return true;
}

std::uint64_t Padded(std::uint64_t length, std::uint64_t align) { return (length + align - 1) / align * align; }

// One NUL-padded text field of a note's descriptor: up to its first NUL, at most its width.
std::string FieldText(const std::uint8_t* field, std::size_t width)
{
    const void* nul = std::memchr(field, 0, width);
    const std::size_t length = nul == nullptr ? width : static_cast<const std::uint8_t*>(nul) - field;
    return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace

bool ImportScanner::Fail(const char* reason)
{
    m_names.clear();
    m_matching.clear();
    m_error = reason;
    return false;
}

bool ImportScanner::IsWidgetLibraryName(std::string_view name)
{
    return name.rfind("libQt", 0) == 0 && name.find("Widgets") != std::string_view::npos;
}

bool ImportScanner::Scan(const std::string& path)
{
    // Mapped, not read: the log-in waits on the loader, and a library with its debugging
    // sections is many megabytes of which the scan touches a few pages. Plug-in files are
    // replaced by renaming a new file over them, so a mapped file never shrinks under us.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return Fail("unreadable");
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Fail("unreadable");
    }
    if (status.st_size == 0) {
        ::close(descriptor);
        const std::uint8_t none = 0;
        return ScanBytes(&none, 0);  // refused for what it lacks, as any short file is
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    if (mapped == MAP_FAILED)
        return Fail("unreadable");
    const bool scanned = ScanBytes(static_cast<const std::uint8_t*>(mapped), size);
    ::munmap(mapped, size);
    return scanned;
}

bool ImportScanner::ScanBytes(const std::uint8_t* data, std::size_t size)
{
    m_names.clear();
    m_matching.clear();
    m_error.clear();
    const Bytes bytes(data, size);
    std::vector<Segment> segments;
    const char* reason = "";
    if (!ReadSegments(bytes, data, size, segments, reason))
        return Fail(reason);
    const bool wide = data[4] == kClass64;

    std::vector<Segment> loads;
    Segment dynamic;
    bool hasDynamic = false;
    for (const Segment& segment : segments) {
        if (segment.Type == kSegmentLoad)
            loads.push_back(segment);
        else if (segment.Type == kSegmentDynamic && !hasDynamic) {
            dynamic = segment;
            hasDynamic = true;
        }
    }
    if (!hasDynamic)
        return Fail("No Import Table!");
    if (!bytes.Has(dynamic.Offset, dynamic.FileSize))
        return Fail("dynamic section outside the file");

    const std::uint64_t entrySize = wide ? 16 : 8;
    std::uint64_t strtab = 0, strsz = 0;
    bool hasStrtab = false;
    std::vector<std::uint64_t> needed;
    const std::uint64_t entries = std::min<std::uint64_t>(dynamic.FileSize / entrySize, kMaxDynamicEntries);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t at = dynamic.Offset + i * entrySize;
        std::uint64_t tag = 0, value = 0;
        if (!bytes.ReadWord(at, wide, tag) || !bytes.ReadWord(at + entrySize / 2, wide, value))
            return Fail("dynamic section outside the file");
        const auto signedTag =
            static_cast<std::int64_t>(wide ? tag : static_cast<std::uint64_t>(static_cast<std::int32_t>(tag)));
        if (signedTag == kDynNull)
            break;
        if (signedTag == kDynNeeded)
            needed.push_back(value);
        else if (signedTag == kDynStrtab) {
            strtab = value;
            hasStrtab = true;
        } else if (signedTag == kDynStrsz)
            strsz = value;
    }
    if (needed.empty()) {
        m_error.clear();
        return true;
    }
    if (!hasStrtab || strsz == 0)
        return Fail("no string table");

    // The string table is named by its address: the load segment holding it gives its place
    // in the file, and the whole table must lie inside that segment's bytes.
    std::uint64_t strOffset = 0;
    bool mapped = false;
    for (const Segment& load : loads) {
        if (strtab >= load.Address && strtab - load.Address < load.FileSize &&
            strsz <= load.FileSize - (strtab - load.Address)) {
            strOffset = load.Offset + (strtab - load.Address);
            mapped = bytes.Has(strOffset, strsz);
            break;
        }
    }
    if (!mapped)
        return Fail("string table outside the file");

    for (const std::uint64_t name : needed) {
        std::string text;
        if (name >= strsz || !bytes.ReadText(strOffset + name, strOffset + strsz, text))
            return Fail("bad library name");
        m_names.insert(text);
    }
    for (const std::string& name : m_names) {
        if (!IsWidgetLibraryName(name))
            continue;
        if (!m_matching.empty())
            m_matching += ",";
        m_matching += name;
    }
    return true;
}

bool ReadVersionNote(const std::uint8_t* data, std::size_t size, VersionNote& out)
{
    const Bytes bytes(data, size);
    std::vector<Segment> segments;
    const char* reason = "";
    if (!ReadSegments(bytes, data, size, segments, reason))
        return false;
    constexpr std::uint64_t kHeader = 12;
    constexpr std::uint64_t kOwnerSize = sizeof KORVU_VERSION_NOTE_OWNER;
    constexpr std::uint64_t kDescriptorSize = KORVU_VERSION_NOTE_VERSION_BYTES + KORVU_VERSION_NOTE_DESCRIPTION_BYTES;
    for (const Segment& segment : segments) {
        if (segment.Type != kSegmentNote || !bytes.Has(segment.Offset, segment.FileSize))
            continue;
        // Notes are padded to the segment's alignment: 4, or 8 in a segment aligned so.
        const std::uint64_t align = segment.Align == 8 ? 8 : 4;
        const std::uint64_t end = segment.Offset + segment.FileSize;
        std::uint64_t at = segment.Offset;
        while (at + kHeader <= end) {
            std::uint32_t ownerSize = 0, descriptorSize = 0, type = 0;
            if (!bytes.Read(at, ownerSize) || !bytes.Read(at + 4, descriptorSize) || !bytes.Read(at + 8, type))
                break;
            const std::uint64_t owner = at + kHeader;
            const std::uint64_t descriptor = owner + Padded(ownerSize, align);
            const std::uint64_t next = descriptor + Padded(descriptorSize, align);
            if (descriptor > end || next > end)
                break;
            if (type == KORVU_VERSION_NOTE_TYPE && ownerSize == kOwnerSize && descriptorSize == kDescriptorSize &&
                std::memcmp(data + owner, KORVU_VERSION_NOTE_OWNER, kOwnerSize) == 0) {
                out.ProductVersion = FieldText(data + descriptor, KORVU_VERSION_NOTE_VERSION_BYTES);
                out.Description = FieldText(data + descriptor + KORVU_VERSION_NOTE_VERSION_BYTES,
                                            KORVU_VERSION_NOTE_DESCRIPTION_BYTES);
                return true;
            }
            at = next;
        }
    }
    return false;
}

bool ReadVersionNoteFile(const std::string& path, VersionNote& out)
{
    // The linker puts note segments right behind the program headers, so the file's first
    // bytes hold them; only a file whose notes lie further on is read whole.
    constexpr std::size_t kPrefix = 64 * 1024;
    constexpr std::uintmax_t kMaxWhole = 256ull * 1024 * 1024;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const std::streamoff size = file.tellg();
    if (size <= 0)
        return false;
    const auto total = static_cast<std::uintmax_t>(size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(total, kPrefix)));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return false;
    if (ReadVersionNote(bytes.data(), bytes.size(), out))
        return true;
    if (total <= bytes.size() || total > kMaxWhole)
        return false;
    bytes.resize(static_cast<std::size_t>(total));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return false;
    return ReadVersionNote(bytes.data(), bytes.size(), out);
}

}  // namespace VRK::Plugins
