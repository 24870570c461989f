/*
 * Gathers the framed bytes of readable records by file offset and, after a load that found damage,
 * lays the file out anew from those bytes alone. Keep fills the map and moves the end mark that
 * Append continues from. MendDamagedFile then closes the file, has it copied and reported, builds
 * the new contents in memory and opens the file again.
 */
#include "base/records/sound_records.h"

#include <algorithm>
#include <cerrno>

#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/records/record_file.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"

namespace VRK::Base {

void CSoundRecords::Keep(const CTagValueReader& reader, std::int64_t offset)
{
    if (offset < 0)
        return;
    // A second record at the same offset replaces the first, and m_end stays where it was if the
    // new one is shorter.
    std::string& bytes = m_records[offset];
    bytes.assign(reinterpret_cast<const char*>(reader.GetData()), reader.GetEnd());
    m_end = std::max(m_end, offset + static_cast<std::int64_t>(bytes.size()));
}

void CSoundRecords::Clear()
{
    m_records.clear();
    m_end = 0;
}

bool CSoundRecords::MendDamagedFile(CVRKFileImpl& file, const std::string& what) const
{
    const std::string path = file.GetFullPath();
    file.Close();
    // Without a copy the damaged bytes stay where they are: the records read serve this run.
    const std::string kept = ReportDamagedFileWithCopy(path, what);
    bool replaced = false;
    if (!kept.empty()) {
        // Gaps stay zero: two 100-byte records at 0 and 200 make m_end 300, with bytes 100 to 199
        // zero.
        std::string contents(static_cast<std::size_t>(m_end), '\0');
        for (const auto& [offset, bytes] : m_records)
            std::copy(bytes.begin(), bytes.end(), contents.begin() + offset);
        replaced = VRK::Platform::WriteFileAtomic(path, contents);
        if (!replaced)
            VRK::Util::CVRKLog::Log(("Damaged record file not laid out anew, it stays as it was: " + path).c_str(),
                                    errno, "VRK::Base::CSoundRecords::MendDamagedFile", __LINE__);
    }
    // Open stands first so that the file is opened again even when nothing was replaced.
    return file.Open(true) && replaced;
}

std::string DamagedLoadText(std::uint64_t bytesPassedOver, std::uint64_t recordsLeftOut, std::uint64_t loaded,
                            const char* one, const char* many)
{
    std::string text;
    if (bytesPassedOver > 0)
        text = CountText(bytesPassedOver, "byte", "bytes") + " that are no record were passed over";
    if (recordsLeftOut > 0)
        text += (text.empty() ? "" : ", ") +
                CountText(recordsLeftOut, "record cannot be read and is", "records cannot be read and are") +
                " left out";
    const std::string read = std::string(one) + " read is";
    const std::string reads = std::string(many) + " read are";
    return text + "; " + CountText(loaded, read.c_str(), reads.c_str()) + " loaded";
}

}  // namespace VRK::Base
