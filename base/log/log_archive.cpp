#include "base/log/log_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace VRK::Base {

namespace {

std::string ZipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// nameInArchive, or "title_N.ext" for the first N that the archive does not hold yet.
std::string FreeEntryName(zip_t* archive, const std::string& name)
{
    if (zip_name_locate(archive, name.c_str(), 0) < 0)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::string title = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    for (int n = 2; n < 10000; ++n) {
        std::string candidate = title + "_" + std::to_string(n) + extension;
        if (zip_name_locate(archive, candidate.c_str(), 0) < 0)
            return candidate;
    }
    return {};
}

// A shared lock on the file for as long as it is archived and deleted: refused while a
// writer holds its exclusive lock, and it keeps a writer from taking the file meanwhile.
class CReadLock {
public:
    explicit CReadLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~CReadLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CReadLock(const CReadLock&) = delete;
    CReadLock& operator=(const CReadLock&) = delete;

    bool Opened() const { return m_fd >= 0; }
    bool Take() { return ::flock(m_fd, LOCK_SH | LOCK_NB) == 0; }

private:
    int m_fd;
};

}  // namespace

ArchiveResult ArchiveFile(const std::string& path, const std::string& archivePath, const std::string& nameInArchive,
                          std::string& failure)
{
    CReadLock held(path);
    if (!held.Opened()) {
        failure = "open " + path + ": " + std::strerror(errno);
        return ArchiveResult::Failed;
    }
    if (!held.Take())
        return ArchiveResult::InUse;
    int code = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE, &code);
    if (archive == nullptr) {
        failure = "open " + archivePath + ": " + ZipErrorText(code);
        return ArchiveResult::Failed;
    }
    const std::string entryName = FreeEntryName(archive, nameInArchive);
    zip_source_t* source = entryName.empty() ? nullptr : zip_source_file(archive, path.c_str(), 0, -1);
    if (source == nullptr) {
        failure = entryName.empty() ? "no free entry name" : std::string("read: ") + zip_strerror(archive);
        zip_discard(archive);
        return ArchiveResult::Failed;
    }
    const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        failure = std::string("add: ") + zip_strerror(archive);
        zip_source_free(source);
        zip_discard(archive);
        return ArchiveResult::Failed;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    // libzip writes the archive to a temporary file and renames it into place on close.
    if (zip_close(archive) != 0) {
        failure = std::string("write: ") + zip_strerror(archive);
        zip_discard(archive);
        return ArchiveResult::Failed;
    }
    if (std::remove(path.c_str()) != 0) {
        failure = "delete " + path + ": " + std::strerror(errno);
        return ArchiveResult::Failed;
    }
    return ArchiveResult::Archived;
}

}  // namespace VRK::Base
