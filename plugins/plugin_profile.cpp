/*
 * Keeps a record of the program file, the update package and the plug-in libraries, with check
 * sum, version, modification time and the user's update settings, in a file of equal slots and in
 * a map keyed by the cut file name. Initialize reads the file, rebuilds it when slots and entries
 * disagree, then registers the files it finds: PrepareEntry decides whether a file needs hashing,
 * Complete hashes it and writes the record. With HashInBackground, Complete runs on m_hasher, and
 * m_lock guards the map, the owed keys and the writes. Calls that need a sum wait for it; those
 * that need only settings or presence do not.
 */
#include "plugins/plugin_profile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <openssl/evp.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/records/sound_records.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/wire/message_codes.h"
#include "platform/file_util.h"
#include "plugins/elf_reader.h"

namespace VRK::Plugins {

namespace {

constexpr const char* kProfileName = "PluginProfile";
constexpr const char* kPackageName = "korvudep";
constexpr std::size_t kHashBlock = 1'048'576;

// Counts bytes. Keys of m_entries are cut to kDllNameChars, so each lookup has to cut its name the
// same way or a long name would not be found.
std::string Cut(const std::string& text, std::size_t chars) { return text.substr(0, std::min(text.size(), chars)); }

// In nanoseconds, so a file replaced within the same second still shows a new time: 1.5 s becomes
// 1'500'000'000.
std::int64_t ModificationTime(const struct stat& status)
{
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// Records must all have the length kPluginProfileSlotBytes, because a record's place is computed
// from its slot and OnRecord leaves out records of another length. A field added or resized here
// changes that length, so the constant has to follow.
void Build(Base::CTagValueMessage& message, const PluginInventoryEntry& entry)
{
    // Zeroed arrays of the full field size make the length passed on the same for short and long
    // names, and no stray bytes reach the file.
    char name[kDllNameChars] = {};
    char version[kVersionChars] = {};
    std::memcpy(name, entry.DllName.data(), std::min(entry.DllName.size(), sizeof name));
    std::memcpy(version, entry.Version.data(), std::min(entry.Version.size(), sizeof version));
    message.Add(Tag::MessageCode, Net::MSG_PLUGIN_PROFILE_RECORD);
    message.AddString(Tag::ServerName, name, sizeof name, true);
    message.Add(Tag::PluginIgnore, entry.Ignore);
    message.Add(Tag::ExpiryTime, entry.ReminderDate);
    message.AddString(Tag::FileVersion, version, sizeof version, true);
    message.AddBytes(Tag::FileChecksum, entry.Checksum.data(), static_cast<std::uint16_t>(entry.Checksum.size()));
    message.Add(Tag::DateTime, entry.FileTime);
    message.Finish();
}

void LogFailure(const std::string& text, int error, const char* method)
{
    Util::CVRKLog::Log(text.c_str(), error, method, __LINE__);
}

}  // namespace

// Feeds the file to the digest block by block, so memory use does not grow with the file. Md5 is
// written only after every step has passed; on failure it keeps what it held. The file and the
// context are released by their owners on each return.
bool ProcessMD5(FILEDETAILS* details)
{
    constexpr const char* kMethod = "VRK::Util::CVRKApplicationUpdate::ProcessMD5";
    if (details == nullptr) {
        LogFailure("FILEDETAILS null not valid!!!", 0, kMethod);
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(details->Path.c_str(), "rb"), &std::fclose);
    if (!file) {
        LogFailure("FileName: " + details->Path + ", ", errno, kMethod);
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // OpenSSL can refuse MD5, for instance under a FIPS provider, so the start of the digest is
    // checked and not only the allocation.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        LogFailure("CryptCreateHash failed: ", 0, kMethod);
        return false;
    }
    std::vector<unsigned char> block(kHashBlock);
    while (true) {
        const std::size_t read = std::fread(block.data(), 1, block.size(), file.get());
        // Zero means the end of the file or a read error; ferror after the loop tells them apart.
        // A file of 2.5 blocks takes reads of 1, 1 and 0.5 blocks, then this one of 0.
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block.data(), read) != 1) {
            LogFailure("CryptHashData failed: ", 0, kMethod);
            return false;
        }
    }
    if (std::ferror(file.get())) {
        LogFailure("ReadFile failed: ", errno, kMethod);
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        LogFailure("CryptGetHashParam failed: ", 0, kMethod);
        return false;
    }
    // Guards the copy below: Md5 has a fixed size, and the digest must fill it exactly.
    if (length != details->Md5.size()) {
        LogFailure("Invalide Hase Length: ", 0, kMethod);
        return false;
    }
    std::memcpy(details->Md5.data(), digest, length);
    return true;
}

// Fills the version, description, size, time and check sum of details->Path. False means the path
// is null, cannot be examined or is a folder, and then details is left untouched.
bool ProcessVersionDetails(FILEDETAILS* details)
{
    if (details == nullptr) {
        LogFailure("FILEDETAILS null not valid!!!", 0, "VRK::Util::CVRKApplicationUpdate::ProcessVersionDetails");
        return false;
    }
    struct stat status {};
    if (::stat(details->Path.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return false;
    // The product version is the file's version note; a file without one (or not ELF) keeps
    // an empty version and is never offered an update.
    VersionNote note;
    if (ReadVersionNoteFile(details->Path, note)) {
        details->ProductVersion = note.ProductVersion;
        details->FileDescription = note.Description;
    } else {
        details->ProductVersion.clear();
        details->FileDescription.clear();
    }
    // The outcome of the sum does not alter the result: when it fails, the failure is logged, Md5
    // stays as it was and the other fields are still filled.
    ProcessMD5(details);
    details->FileSize = static_cast<std::uint64_t>(status.st_size);
    details->FileTime = ModificationTime(status);
    return true;
}

CPluginProfile::CPluginProfile() = default;

CPluginProfile::~CPluginProfile()
{
    // Sums still owed are dropped: a new file's slot stays unwritten at the file's end, a
    // changed file keeps its old record, and the next start registers both again.
    StopHashing();
    if (m_hasher.joinable())
        m_hasher.join();
    // Closed only after the join, because a sum in progress still writes its record to the file.
    Close();
}

// Only the part after the last dot counts. "korvudep", which has no dot, and "a.so" pass;
// "libx.so.6" does not, as its extension is "6". "so" is compared with case, while "exe" and "dll"
// match in either case and as a prefix.
bool CPluginProfile::IsRegisteredExtension(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return true;
    const std::string extension = name.substr(dot + 1);
    if (extension == "so")
        return true;
    return extension.size() >= 3 &&
           (::strncasecmp(extension.c_str(), "exe", 3) == 0 || ::strncasecmp(extension.c_str(), "dll", 3) == 0);
}

// Takes one record into the map. A record of the wrong code or length, off a slot boundary or not
// whole is counted in m_leftOut, from which Initialize reports the damage. Of two records with the
// same name the later one stays, which leaves fewer entries than slots and so leads to a rebuild.
bool CPluginProfile::OnRecord(Base::CTagValueReader& reader)
{
    const std::int64_t offset = GetRecordOffset();
    if (reader.GetCode() != Net::MSG_PLUGIN_PROFILE_RECORD || reader.GetEnd() != kPluginProfileSlotBytes ||
        offset % static_cast<std::int64_t>(kPluginProfileSlotBytes) != 0 || !Base::IsWholeRecord(reader)) {
        ++m_leftOut;
        return true;
    }
    PluginInventoryEntry entry;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ServerName:
            reader.GetStdString(entry.DllName);
            entry.DllName = Cut(entry.DllName, kDllNameChars);
            break;
        case Tag::PluginIgnore:
            reader.Get(Tag::PluginIgnore, entry.Ignore);
            break;
        case Tag::ExpiryTime:
            reader.Get(Tag::ExpiryTime, entry.ReminderDate);
            break;
        case Tag::FileVersion:
            reader.GetStdString(entry.Version);
            entry.Version = Cut(entry.Version, kVersionChars);
            break;
        case Tag::FileChecksum: {
            std::unique_ptr<std::uint8_t[]> bytes;
            std::uint16_t length = 0;
            // The stored length is not relied on: a longer sum is cut to the array, a shorter one
            // fills only its front.
            if (reader.GetAlloc(bytes, length))
                std::memcpy(entry.Checksum.data(), bytes.get(), std::min<std::size_t>(length, entry.Checksum.size()));
            break;
        }
        case Tag::DateTime:
            reader.Get(Tag::DateTime, entry.FileTime);
            break;
        default:
            break;
        }
    }
    // Without a name there is no key. The record is not counted as left out, but its slot has no
    // entry, so the size test in Initialize sees it.
    if (entry.DllName.empty())
        return true;
    std::lock_guard<std::mutex> guard(m_lock);
    // The slot the record lies in (its place in reading order in a whole file): when the
    // rebuild cannot run, each entry's write lands on its own record.
    entry.Slot = static_cast<std::int32_t>(offset / static_cast<std::int64_t>(kPluginProfileSlotBytes));
    // Kept one past the highest slot seen: an entry in slot 4 makes the counter at least 5.
    m_slotCounter = std::max(m_slotCounter, entry.Slot + 1);
    m_entries[entry.DllName] = entry;
    return true;
}

// Callers hold m_lock, so writes from the UI and the hashing thread do not mix. The entry's Slot
// must be settled before the call, since it decides which record is overwritten.
bool CPluginProfile::WriteEntry(const PluginInventoryEntry& entry)
{
    Base::CTagValueMessage message;
    Build(message, entry);
    ++m_written;
    return WriteRecordAt(message, entry.Slot);
}

// Runs in a fixed order: read the file, repair its slots, then register the files on disk.
// Registration needs the entries read first, to tell new and changed files from known ones and to
// hand out free slots. When the file cannot be opened, registration goes on with the entries in
// memory.
void CPluginProfile::Initialize(const std::string& dataFolder, const std::string& programPath,
                                const std::string& updatesFolder, const std::string& pluginFolder)
{
    m_busy = true;
    Platform::CreateFolderPath(dataFolder);
    SetFileName(dataFolder, kProfileName, false);
    if (Open(true)) {
        const std::int64_t size = GetSize();
        SeekStart();
        m_leftOut = 0;
        // Must run without m_lock, which OnRecord takes itself; std::mutex cannot be locked twice
        // by one thread.
        ReadAll();
        // Told before the rebuild, so the copy holds the file as it was found.
        if (GetBytesPassedOver() > 0 || m_leftOut > 0) {
            std::size_t loaded = 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                loaded = m_entries.size();
            }
            Base::ReportDamagedFileWithCopy(GetFullPath(), Base::DamagedLoadText(GetBytesPassedOver(), m_leftOut,
                                                                                 loaded, "file entry", "file entries"));
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // New entries go behind every slot of the file, also one whose record was left out.
        constexpr auto kSlot = static_cast<std::int64_t>(kPluginProfileSlotBytes);
        // Rounded up, so a broken tail counts as a slot: a file of two and a half slots gives at
        // least 3, and the next new entry goes to slot 3.
        m_slotCounter = std::max<std::int32_t>(m_slotCounter, static_cast<std::int32_t>((size + kSlot - 1) / kSlot));
        // Equal sizes mean one entry for each slot. Three slots of which two name the same file
        // give two entries, so the file is rebuilt with slots 0 and 1 and the counter ends at 2.
        if (size != static_cast<std::int64_t>(m_entries.size() * kPluginProfileSlotBytes)) {
            // Rebuilt whole from the map: the old file stays as the dated backup.
            if (BeginRewrite()) {
                std::map<std::string, std::int32_t> slotsBefore;
                const std::int32_t counter = m_slotCounter;
                bool written = true;
                m_slotCounter = 0;
                for (auto& [name, entry] : m_entries) {
                    slotsBefore[name] = entry.Slot;
                    entry.Slot = m_slotCounter++;
                    // WriteEntry stands before the && so that it runs for the remaining entries
                    // even after one has failed.
                    written = WriteEntry(entry) && written;
                }
                if (!written || !CommitRewrite()) {
                    // The file stays as it was: each entry keeps the slot it holds there.
                    if (IsRewriting())
                        AbortRewrite();
                    for (auto& [name, entry] : m_entries)
                        entry.Slot = slotsBefore[name];
                    m_slotCounter = counter;
                }
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> files;
    const std::size_t slash = programPath.find_last_of('/');
    // The order of this list decides the slots of new files: the program, the package, then the
    // plug-ins as readdir returns them, unsorted.
    files.emplace_back(slash == std::string::npos ? programPath : programPath.substr(slash + 1), programPath);
    const std::string package = Platform::JoinPath(updatesFolder, kPackageName);
    if (Platform::FileExists(package))
        files.emplace_back(kPackageName, package);
    if (DIR* folder = ::opendir(pluginFolder.c_str())) {
        std::vector<std::string> names;
        while (const dirent* item = ::readdir(folder)) {
            const std::string name = item->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
                names.push_back(name);
        }
        ::closedir(folder);
        for (const std::string& name : names)
            files.emplace_back(name, Platform::JoinPath(pluginFolder, name));
    }
    if (!HashInBackground) {
        for (const auto& [name, path] : files)
            RegisterFile(name, path);
        m_busy = false;
        return;
    }
    // Slots are taken here, in this order, as the registration would take them; a new entry
    // is known at once (its settings, its presence) and only its check sum waits.
    std::vector<HashJob> jobs;
    for (const auto& [name, path] : files) {
        HashJob job;
        // Called without the lock, since PrepareEntry takes it. False means there is nothing to
        // hash, which includes files whose time has not changed.
        if (!PrepareEntry(name, path, job))
            continue;
        std::lock_guard<std::mutex> guard(m_lock);
        // Adds new files only. A changed file keeps its old sum and time in the map until Complete
        // replaces them, so readers of those have to wait on m_owed.
        m_entries.try_emplace(job.Key, job.Entry);
        m_owed.insert(job.Key);
        // Moved last, because the two lines above still read job.Key.
        jobs.push_back(std::move(job));
    }
    // Cleared before the sums are done: m_busy covers reading the file and taking slots, not the
    // background hashing.
    m_busy = false;
    if (jobs.empty())
        return;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // joined first.
    if (m_hasher.joinable())
        m_hasher.join();
    m_hasher = std::thread([this, owed = std::move(jobs)]() mutable { HashOwed(std::move(owed)); });
}

// Works through the jobs one by one on m_hasher. After a stop the remaining jobs are skipped but
// their keys are still erased. The stop is looked at between files, so the destructor waits at
// most for the file being hashed.
void CPluginProfile::HashOwed(std::vector<HashJob> jobs)
{
    for (HashJob& job : jobs) {
        if (!m_stopHashing.load())
            Complete(job);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_owed.erase(job.Key);
        }
        // Waiters may be waiting for different keys, so waking just one could wake the wrong one.
        m_hashed.notify_all();
    }
}

void CPluginProfile::StopHashing()
{
    {
        // Under the lock, so a waiter that found the sum owed is asleep before it is woken.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopHashing = true;
    }
    m_hashed.notify_all();
}

// Waits until the key's sum is no longer owed; an empty key waits for all of them. The lock is
// released while waiting and held again on return, so entries must be looked up afterwards. A stop
// ends the wait too, and the entry may then still lack its new sum.
void CPluginProfile::WaitUntilHashed(std::unique_lock<std::mutex>& guard, const std::string& key) const
{
    m_hashed.wait(guard, [&] {
        return m_stopHashing.load() || (key.empty() ? m_owed.empty() : m_owed.count(key) == 0);
    });
}

// Marks the file present and fills the job; true when its sum has to be taken. A new file gets its
// slot here, a changed one copies its entry and so overwrites its own record.
bool CPluginProfile::PrepareEntry(const std::string& name, const std::string& path, HashJob& job)
{
    if (!IsRegisteredExtension(name))
        return false;
    job.Key = Cut(name, kDllNameChars);
    job.Path = path;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    job.Modified = ModificationTime(status);
    PluginInventoryEntry& entry = job.Entry;
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(job.Key);
    if (found != m_entries.end()) {
        found->second.Present = 1;
        // Any difference counts, not only a later time, so a file replaced by an older copy is
        // hashed again.
        if (found->second.FileTime == job.Modified)
            return false;
        entry = found->second;
    } else {
        entry.DllName = job.Key;
        entry.Present = 1;
        entry.Slot = m_slotCounter++;
        // Dated back from now, so that IsPluginUpdateIgnored does not take a new file's update as
        // postponed.
        entry.ReminderDate = Clock() - kReminderBackSeconds;
    }
    return true;
}

// Hashes without the lock, so other threads can read the map meanwhile, then merges and writes
// under it.
void CPluginProfile::Complete(HashJob& job)
{
    FILEDETAILS details;
    details.Path = job.Path;
    // The version details take the check sum as well: one pass over the file. A file they
    // refuse is still hashed, so its failure is logged as before.
    if (!ProcessVersionDetails(&details))
        ProcessMD5(&details);
    PluginInventoryEntry& entry = job.Entry;
    entry.Checksum = details.Md5;
    // The time taken before hashing is stored. If the file changes during the pass, the next
    // registration sees another time and hashes it again.
    entry.FileTime = job.Modified;
    entry.Version = Cut(details.ProductVersion, kVersionChars);
    std::lock_guard<std::mutex> guard(m_lock);
    // Another thread may have changed the user's settings meanwhile: theirs stay.
    if (auto found = m_entries.find(job.Key); found != m_entries.end()) {
        entry.Ignore = found->second.Ignore;
        entry.ReminderDate = found->second.ReminderDate;
        entry.ServerVersion = found->second.ServerVersion;
    }
    m_entries[job.Key] = entry;
    WriteEntry(entry);
}

void CPluginProfile::RegisterFile(const std::string& name, const std::string& path)
{
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Lets a background job for the same file finish first, so two threads do not complete one
        // entry. The lock must be dropped before PrepareEntry, which takes it.
        WaitUntilHashed(guard, Cut(name, kDllNameChars));
    }
    HashJob job;
    if (PrepareEntry(name, path, job))
        Complete(job);
}

// Replaces a known entry and writes it; an unknown name is passed over, not added.
void CPluginProfile::SaveEntry(const PluginInventoryEntry& entry)
{
    std::unique_lock<std::mutex> guard(m_lock);
    WaitUntilHashed(guard, Cut(entry.DllName, kDllNameChars));
    auto found = m_entries.find(Cut(entry.DllName, kDllNameChars));
    if (found == m_entries.end())
        return;
    // The slot comes from the map, not from the caller: an entry held in slot 2 but passed in with
    // Slot 0 is still written to slot 2 and leaves its neighbour alone.
    const std::int32_t slot = found->second.Slot;
    found->second = entry;
    found->second.Slot = slot;
    WriteEntry(found->second);
}

// Adds an entry for a name without looking for a file, so it has no sum, version or time. An
// existing entry keeps its settings.
void CPluginProfile::AddMissingEntry(const std::string& name)
{
    const std::string key = Cut(name, kDllNameChars);
    std::lock_guard<std::mutex> guard(m_lock);
    if (key.empty() || m_entries.count(key) != 0)
        return;
    PluginInventoryEntry entry;
    entry.DllName = key;
    entry.ReminderDate = Clock() - kReminderBackSeconds;
    entry.Slot = m_slotCounter++;
    m_entries[key] = entry;
    WriteEntry(entry);
}

bool CPluginProfile::IsPluginUpdateIgnored(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_entries.find(Cut(name, kDllNameChars));
    if (found == m_entries.end())
        return false;
    // Ignore holds whatever the date. Otherwise the reminder date itself is no longer ignored:
    // with ReminderDate 1000, a clock of 999 gives true and 1000 gives false. Neither field
    // depends on the sum, so there is no wait.
    return found->second.Ignore != 0 || Clock() < found->second.ReminderDate;
}

bool CPluginProfile::FindPluginFileEntry(const std::string& name, PluginInventoryEntry& out) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The caller gets the sum and version as well, so the entry is copied only once they are no
    // longer owed.
    WaitUntilHashed(guard, Cut(name, kDllNameChars));
    const auto found = m_entries.find(Cut(name, kDllNameChars));
    if (found == m_entries.end())
        return false;
    out = found->second;
    return true;
}

std::uint8_t CPluginProfile::IsPluginFilePresent(const std::string& name) const
{
    // No wait is needed, as PrepareEntry sets Present before any hashing starts.
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_entries.find(Cut(name, kDllNameChars));
    return found == m_entries.end() ? 0 : found->second.Present;
}

bool CPluginProfile::SetServerVersion(const std::string& name, const std::string& version)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_entries.find(Cut(name, kDllNameChars));
    if (found == m_entries.end())
        return false;
    // Held in memory only: Build does not store it, so nothing is written here. Complete carries
    // it over when a sum arrives later.
    found->second.ServerVersion = Cut(version, kVersionChars);
    return true;
}

std::map<std::string, PluginInventoryEntry> CPluginProfile::Snapshot() const
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The empty key waits for every owed sum, so this can block for the whole background run; the
    // copy is made under the lock.
    WaitUntilHashed(guard, {});
    return m_entries;
}

}  // namespace VRK::Plugins
