#pragma once
// Zip archives of old log and binary-log files (one deflated file per archive).

#include <string>

namespace VRK::Base {

enum class ArchiveResult {
    Archived,
    InUse,   // a writer still holds the file (the binary log of the day before): left alone
    Failed,  // the reason is in `failure`
};

// Adds the file at `path` to the archive (created when missing) under `nameInArchive`,
// deflated. An archive that already holds that name keeps it: the file goes in under a
// numbered name ("name_2.log"), so nothing archived earlier is replaced. The file itself
// is deleted only after the archive was written. A file that a record file or log holds
// open (its exclusive lock) is not touched: deleting it would send that writer's further
// entries into a file nobody can find. On InUse and Failed the file stays where it was.
ArchiveResult ArchiveFile(const std::string& path, const std::string& archivePath, const std::string& nameInArchive,
                          std::string& failure);

}  // namespace VRK::Base
