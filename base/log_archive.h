#pragma once
// Zip archives of old log and binary-log files (one deflated file per archive).

#include <string>

namespace VRK::Base {

// Adds the file at `path` to the archive (created when missing) under `nameInArchive`,
// deflated. An archive that already holds that name keeps it: the file goes in under a
// numbered name ("name_2.log"), so nothing archived earlier is replaced. The file itself
// is deleted only after the archive was written. False, with the reason in `failure`,
// when anything failed; the file is then left where it was.
bool ArchiveFile(const std::string& path, const std::string& archivePath, const std::string& nameInArchive,
                 std::string& failure);

}  // namespace VRK::Base
