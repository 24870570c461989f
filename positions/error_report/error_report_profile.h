#pragma once
// The day's error-report state: which reports the user hid and the highest report number
// already counted, kept in "Data/ErrorReportProfile/ErrorReportProfile_<yyyymmdd>.qrf" as
// 33-byte slots (code 506), slot n for report n and slot 0 for the last report number.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/records/record_file.h"
#include "base/records/sound_records.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kCodeErrorReportSlot = 506;
inline constexpr std::uint16_t kErrorReportSlotSize = 33;
inline constexpr const char* kErrorReportFolder = "Data/ErrorReportProfile";
inline constexpr const char* kErrorReportFileName = "ErrorReportProfile";

// Thread: the UI thread, and the session's reply thread for Load before any report
// arrives; m_stateLock guards the hidden map and the last report number, the base's lock
// the file.
class CErrorReportProfile : public VRK::Base::CVRKFileImpl {
public:
    // Opens today's file under the root folder (empty: the application folder), created
    // when missing, and reads it when read is set. A new day's file starts afresh: no
    // hidden reports, last report number -1 until its slot 0 is read. A slot not whole, not
    // of this file's code or not the one its report number names is left out (its next write
    // would land on another report's slot); a damaged file is kept as its dated copy,
    // reported, and laid out anew with the slots read.
    bool Load(bool read = true, const std::string& rootFolder = {});
    bool OnRecord(VRK::Base::CTagValueReader& reader) override;

    // Writes report rno's slot with its hidden flag and the current last report number,
    // and keeps the hidden map in step. Report numbers outside 1 .. the slot bound are
    // logged and refused (false, nothing changed).
    bool SetReportHidden(std::int32_t rno, bool hidden);
    bool AnyHidden() const;
    bool IsHidden(std::int32_t rno) const;
    // Hidden report numbers, in order.
    std::vector<std::int32_t> HiddenReports() const;
    // Writes slot 0: RNo 0, its hidden flag and the current last report number.
    bool SaveLastReportNumber();

    std::int32_t LastReportNumber() const;
    void SetLastReportNumber(std::int32_t number);
    // Counts a report: true, and the number kept, when rno is above the last one.
    bool AdvanceLastReportNumber(std::int32_t rno);

    // The 33-byte slot of a report.
    static void EncodeSlot(std::int32_t rno, std::uint8_t hidden, std::int32_t lastReportNumber,
                           VRK::Base::CTagValueMessage& message);

private:
    bool WriteSlot(std::int32_t rno, std::uint8_t hidden);

    mutable std::mutex m_stateLock;
    std::map<std::int32_t, std::uint8_t> m_hidden;  // RNo -> hidden flag (only set ones)
    std::int32_t m_lastReportNumber = -1;
    std::string m_loadedDate;
    // While Load reads: the slots read, and the ones left out.
    VRK::Base::CSoundRecords m_sound;
    std::uint64_t m_leftOut = 0;
};

}  // namespace VRK::KORV
