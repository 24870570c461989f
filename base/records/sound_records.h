#pragma once
// What a profile's load found sound in a damaged record file, and the file laid out anew
// with that alone: the damaged file is first copied beside itself under its dated name and
// reported (base/damaged_files.h), so the next load finds a whole file and tells nothing
// again, while the copy keeps every byte as it was found.

#include <cstdint>
#include <map>
#include <string>

namespace VRK::Base {

class CTagValueReader;
class CVRKFileImpl;

// Thread: the loading store's, while it loads.
class CSoundRecords {
public:
    // The framed record's bytes, to lie at offset in the new file (a slot's place, or the
    // end of the records kept so far for a file of records back to back).
    void Keep(const CTagValueReader& reader, std::int64_t offset);
    // The record behind the ones kept so far.
    void Append(const CTagValueReader& reader) { Keep(reader, m_end); }
    void Clear();
    std::size_t Count() const { return m_records.size(); }

    // After a load that found damage (bytes passed over or records set aside): the file is
    // copied and reported with `what`, then, when the copy was made, replaced whole by the
    // records kept (unwritten slots between them as zeros) and opened again. False, the file
    // as it was and open again, when it could not be replaced (logged).
    bool MendDamagedFile(CVRKFileImpl& file, const std::string& what) const;

private:
    std::map<std::int64_t, std::string> m_records;
    std::int64_t m_end = 0;
};

// "13 bytes that are no record were passed over, 2 records are left out; 3 rates read are
// loaded": a damaged load's report, told by what it passed over, what it set aside and what
// it loaded (one, many: the loaded entries' names).
std::string DamagedLoadText(std::uint64_t bytesPassedOver, std::uint64_t recordsLeftOut, std::uint64_t loaded,
                            const char* one, const char* many);

}  // namespace VRK::Base
