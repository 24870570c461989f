#pragma once
// Files the program found damaged: each is kept beside itself under a dated name that never
// replaces an earlier one, logged, and reported once to the user. The layers below the shell
// report here; the shell sets the sink that shows the notice. Reports made before a sink is
// set (the files read at start-up, before any window) are held and handed over when it is.

#include <cstdint>
#include <string>

namespace VRK::Base {

struct DamagedFileReport {
    std::string File;    // the damaged file
    std::string KeptAs;  // where its old copy is; empty when none could be kept
    std::string What;    // what is wrong with it and what the program does instead
};

// Thread: any thread reports; the sink hands the report on to the UI thread itself.
class IDamagedFileSink {
public:
    virtual ~IDamagedFileSink() = default;
    // Any thread.
    virtual void OnDamagedFile(const DamagedFileReport& report) = 0;
};

// Logs the report and hands it to the sink (or holds it for one). Any thread.
void ReportDamagedFile(const DamagedFileReport& report);
// A damaged file the program goes on using (a record store it rewrites or writes into):
// copied beside itself under its dated name before anything changes it, then reported.
// The copy's path, or empty when none could be made (then logged with the system error).
std::string ReportDamagedFileWithCopy(const std::string& path, const std::string& what);
// A report logged already where it was made (a plug-in's, through the host): only handed on.
void PassDamagedFileReport(const DamagedFileReport& report);
// The sink from now on (null: reports are held again); held reports reach it at once.
void SetDamagedFileSink(IDamagedFileSink* sink);

// "1 record", "3 records": a count for a report's text.
std::string CountText(std::uint64_t count, const char* one, const char* many);

// The notice's text: the file, what is wrong and where the old copy is.
std::string DamagedFileNoticeText(const DamagedFileReport& report);

// A free name "<path>.<YYYYMMDD_HHMMSS>[_n].damaged" beside the file, by local time.
std::string DamagedCopyName(const std::string& path);
// Moves (or copies) the file to DamagedCopyName; the copy's path, or empty with errno set.
std::string MoveToDamagedCopy(const std::string& path);
std::string CopyToDamagedCopy(const std::string& path);

}  // namespace VRK::Base
