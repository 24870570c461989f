/*
 * Receives plug-in files piece by piece, checks them against the server's sums and sends the
 * request for plug-in updates. OnDllListResponse stores versions and sums by name, and
 * OnPluginFile looks a sum up when a file name arrives, so the list must come first for that file
 * to be checked. Data goes to the one open PluginFileState until the next name or
 * OnDllUpdateResponse completes it; the latter then registers the chosen names with the services.
 * The update list, the versions and the sums are shared between threads under m_lock.
 */
#include "net/access/plugin_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/app_paths.h"
#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/vrk_string.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/message_sequence.h"
#include "net/access/sequence_services.h"
#include "platform/file_util.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Util::CVRKLog;

namespace {

// OnDllUpdateResponse skips these names when it registers plug-ins. The match is exact, including
// upper and lower case.
constexpr const char* kProgramFiles[] = {"KORVU64R", "KORVU64R.exe", "KORVU32R.exe", "KORVU64D.exe", "KORVU32D.exe"};

// Splits at commas and drops empty parts, so ",A,,B," gives "A" and "B" and an empty text gives an
// empty list. SetDllUpdateList relies on this: it joins two lists with a comma even when the
// second is empty.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further comma, find returns npos and min turns it into the text's end; start
        // then becomes size + 1, which ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

std::string HexPairs(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    // Holds exactly two hex digits, the space and the closing zero: the byte 0x0A becomes "0A ".
    char pair[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X ", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace

// The plug-in file being received: written to its temporary file, renamed when complete
// and, where the server's list gives a check sum, only when its MD5 equals it.
struct CDownloadSequence::PluginFileState {
    std::string finalPath;
    std::string partPath;
    // Negative while no file is open. Complete and Discard both reset it, so a second call of
    // either does nothing.
    int fd = -1;
    std::array<std::uint8_t, 16> expected{};
    bool checked = false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md5{nullptr, &EVP_MD_CTX_free};

    bool IsOpen() const { return fd >= 0; }

    // A null sum means that the server gave none: the digest still runs, but DigestMatches accepts
    // the file whatever it yields. The sum is copied, so a list that arrives during the transfer
    // does not change what this file is compared with.
    void StartDigest(const std::array<std::uint8_t, 16>* sum)
    {
        checked = sum != nullptr;
        if (sum != nullptr)
            expected = *sum;
        md5.reset(EVP_MD_CTX_new());
        if (md5 && EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1)
            md5.reset();
    }
    void Digest(const std::uint8_t* bytes, std::size_t length)
    {
        // A failed step drops the context for the rest of the file. An empty md5 makes
        // DigestMatches refuse a checked file, so a digest error is never taken for a match.
        if (md5 && EVP_DigestUpdate(md5.get(), bytes, length) != 1)
            md5.reset();
    }
    // Finalises the context, so it can be asked only once for each StartDigest.
    bool DigestMatches()
    {
        if (!checked)
            return true;
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        return md5 && EVP_DigestFinal_ex(md5.get(), sum, &length) == 1 && length == expected.size() &&
               std::memcmp(sum, expected.data(), expected.size()) == 0;
    }

    // The transfer is complete: the file replaces the old one when its check sum is right.
    void Complete()
    {
        if (!IsOpen())
            return;
        // The data is forced to disk before the rename, so the old file is not replaced by one
        // whose contents were never stored. The result is kept because the descriptor has to be
        // closed on every path.
        const bool flushed = ::fsync(fd) == 0;
        ::close(fd);
        fd = -1;
        if (!DigestMatches()) {
            CVRKLog::Log(("Plugin file check sum differs from the server's, old file kept: " + finalPath).c_str(), 0,
                         "VRK::Net::CDownloadSequence::PluginFileState::Complete", __LINE__);
            ::unlink(partPath.c_str());
            return;
        }
        if (!flushed || std::rename(partPath.c_str(), finalPath.c_str()) != 0) {
            CVRKLog::Log(("Plugin file not stored: " + finalPath).c_str(), errno,
                         "VRK::Net::CDownloadSequence::PluginFileState::Complete", __LINE__);
            ::unlink(partPath.c_str());
        }
    }

    // The transfer broke off: the old file stays.
    void Discard()
    {
        if (!IsOpen())
            return;
        ::close(fd);
        fd = -1;
        ::unlink(partPath.c_str());
    }

    // A transfer still open when the state goes away counts as broken off, and its temporary file
    // is removed.
    ~PluginFileState() { Discard(); }
};

// Handles one message of a transfer that may span many; the open file lives in m_pluginFile
// between calls. Data is written only after all tags are read, so it goes to the file named in the
// same message wherever the name stands in it.
void CDownloadSequence::OnPluginFile(CTagValueReader& reader)
{
    if (!m_pluginFile)
        m_pluginFile = std::make_shared<PluginFileState>();
    PluginFileState& file = *m_pluginFile;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint16_t length = 0;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::FileName: {
            std::string name;
            reader.GetStdString(name);
            // A new name is the only sign within the stream that the previous file has ended, so
            // that one is checked and renamed before its paths are overwritten.
            file.Complete();
            const std::string folder =
                m_ctx.PluginFolder.empty() ? VRK::Util::MakeAppFolderPath(kPluginFolder) : m_ctx.PluginFolder;
            // The name comes from outside: it may only name a file of the folder itself.
            if (name.size() > kPluginFileNameChars || !VRK::Platform::IsPlainFileName(name) || folder.empty() ||
                !VRK::Platform::CreateFolderPath(folder)) {
                CVRKLog::Log(("Error opening file: " + name).c_str(), 0, "VRK::Net::CDownloadSequence::OnPluginFile",
                             __LINE__);
                // Leaves only the switch. Complete has set fd to -1, so the data that follows a
                // refused name is dropped until a usable name arrives.
                break;
            }
            file.finalPath = VRK::Platform::JoinPath(folder, name);
            file.partPath = file.finalPath + kPluginPartSuffix;
            // O_TRUNC empties a temporary file left from an earlier run, whose bytes would
            // otherwise remain behind a shorter new file.
            file.fd = ::open(file.partPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (file.fd < 0) {
                CVRKLog::Log(("Error opening file: " + name).c_str(), errno,
                             "VRK::Net::CDownloadSequence::OnPluginFile", __LINE__);
                break;
            }
            std::lock_guard guard(m_lock);
            const auto sum = m_pluginServerSums.find(name);
            file.StartDigest(sum == m_pluginServerSums.end() ? nullptr : &sum->second);
            break;
        }
        case Tag::Data:
            // A second field in one message replaces the first.
            bytes.reset();
            length = 0;
            reader.GetAlloc(bytes, length);
            break;
        default:
            break;
        }
    }
    if (!file.IsOpen() || !bytes || length == 0)
        return;
    std::size_t written = 0;
    // write may take fewer bytes than asked: of 1000 bytes it may store 600, and the next round
    // sends the remaining 400 from offset 600. An interrupted call is repeated.
    while (written < length) {
        const ssize_t n = ::write(file.fd, bytes.get() + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            CVRKLog::Log(("Plugin file write failed: " + file.finalPath).c_str(), errno,
                         "VRK::Net::CDownloadSequence::OnPluginFile", __LINE__);
            // A file with a gap must not be completed later. Discarding closes it, so further data
            // for it is ignored.
            file.Discard();
            return;
        }
        written += static_cast<std::size_t>(n);
    }
    file.Digest(bytes.get(), length);
}

void CDownloadSequence::DiscardPluginFile()
{
    if (m_pluginFile)
        m_pluginFile->Discard();
}

// Joins the caller's choice with the updates the services offer, for example "A.so" and "B.so" to
// "A.so,B.so", and arranges for the request to be sent.
void CDownloadSequence::SetDllUpdateList(const std::string& text)
{
    const std::string offered = m_ctx.Services != nullptr ? m_ctx.Services->OfferedPluginUpdates() : std::string();
    {
        std::lock_guard guard(m_lock);
        m_dllUpdateList = text.empty() ? offered : text + "," + offered;
    }
    m_ctx.Awaited->Add(MSG_DLL_UPDATE_REQUEST, MSG_DLL_UPDATE_RESPONSE);
    // The list is chosen on the UI thread while the walk may still run on the session's: the
    // walk then sends the request when it reaches it, or its end does; only after the walk
    // does this thread send it. Whoever takes the pending flag sends, so it goes once.
    m_dllUpdatePending = true;
    // The flag has to be set before m_ended is read. In the reverse order the walk could end in
    // between, and neither side would send the request.
    if (m_ended)
        SendPendingDllUpdate();
}

void CDownloadSequence::SendPendingDllUpdate()
{
    // The exchange reads and clears the flag in one step, so of two threads arriving together only
    // one goes on. The flag is used up even when the request is no longer awaited.
    if (!m_dllUpdatePending.exchange(false) || !m_ctx.Awaited->Contains(MSG_DLL_UPDATE_REQUEST))
        return;
    // After the walk the request goes out on its own; its response is matched by code.
    if (const MessageCatalogRow* row = MessageCatalog::Find(MSG_DLL_UPDATE_REQUEST)) {
        MessageSequenceEntry entry;
        entry.RequestCode = row->RequestCode;
        entry.ResponseCode = row->ResponseCode;
        entry.RequestName.Assign(std::string(row->RequestName).c_str());
        SendEntry(entry);
    }
}

// Closes the last file, which no further name will complete. When no file is open, nothing is
// registered and no pending update is applied.
void CDownloadSequence::OnDllUpdateResponse()
{
    if (!m_pluginFile || !m_pluginFile->IsOpen())
        return;
    m_pluginFile->Complete();
    std::string list;
    {
        // Copied under the lock so that the calls to the services below run without holding it.
        std::lock_guard guard(m_lock);
        list = m_dllUpdateList;
    }
    const std::string folder =
        m_ctx.PluginFolder.empty() ? VRK::Util::MakeAppFolderPath(kPluginFolder) : m_ctx.PluginFolder;
    for (const std::string& name : SplitList(list)) {
        bool program = false;
        for (const char* file : kProgramFiles)
            program = program || name == file;
        if (program || !VRK::Platform::IsPlainFileName(name) || m_ctx.Services == nullptr)
            continue;
        m_ctx.Services->RegisterPluginFile(name, VRK::Platform::JoinPath(folder, name));
    }
    if (m_ctx.Services != nullptr)
        m_ctx.Services->ApplyPendingUpdate();
}

// The fields form a flat stream: a DllList name starts an entry, and the version and check sum
// after it belong to the latest name. Those that come before the first name are ignored.
void CDownloadSequence::OnDllListResponse(CTagValueReader& reader)
{
    std::vector<PluginServerFile> files;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::DllList: {
            PluginServerFile file;
            reader.GetStdString(file.Name);
            files.push_back(std::move(file));
            break;
        }
        case Tag::FileVersion:
            if (!files.empty())
                reader.GetStdString(files.back().Version);
            break;
        case Tag::FileChecksum: {
            std::uint8_t sum[16] = {};
            std::uint16_t size = sizeof sum;
            // A check sum of any other length is not one: the file is then taken unchecked.
            if (!files.empty() && reader.GetBytes(sum, size) && size == sizeof sum) {
                std::memcpy(files.back().Checksum.data(), sum, sizeof sum);
                files.back().HasChecksum = true;
            }
            break;
        }
        default:
            break;
        }
    }
    std::map<std::string, std::string> versions;
    std::map<std::string, std::array<std::uint8_t, 16>> sums;
    for (const PluginServerFile& file : files) {
        // Unusable names are left out of the lookup maps only; the services still receive the full
        // list below.
        if (file.Name.empty() || file.Name.size() > kPluginFileNameChars)
            continue;
        versions[file.Name] = file.Version;
        if (file.HasChecksum)
            sums[file.Name] = file.Checksum;
    }
    {
        // Both maps are built beforehand and swapped in under one lock, so a reader never sees new
        // versions beside old sums.
        std::lock_guard guard(m_lock);
        m_pluginServerList = std::move(versions);
        m_pluginServerSums = std::move(sums);
    }
    if (m_ctx.Services != nullptr)
        m_ctx.Services->OnPluginServerList(files);
}

std::string CDownloadSequence::GetServerDllVersion(const std::string& dllName) const
{
    std::lock_guard guard(m_lock);
    // The name is cut to the longest length the list response stores; an unknown name gives an
    // empty version.
    const auto it = m_pluginServerList.find(dllName.substr(0, kPluginFileNameChars));
    return it == m_pluginServerList.end() ? std::string() : it->second;
}

void CDownloadSequence::SetPluginServerList(std::map<std::string, std::string> versions)
{
    std::lock_guard guard(m_lock);
    m_pluginServerList = std::move(versions);
}

// False means that an update is due. Without services, a known sum or an update that is not
// ignored there is nothing to compare, and the plug-in counts as current.
bool CDownloadSequence::IsPluginChecksumCurrent(const std::string& dllName, const std::uint8_t checksum[16])
{
    std::uint8_t known[16] = {};
    if (m_ctx.Services == nullptr || !m_ctx.Services->FindPluginChecksum(dllName, known) ||
        m_ctx.Services->IsPluginUpdateIgnored(dllName))
        return true;
    if (std::memcmp(known, checksum, sizeof known) == 0)
        return true;
    const std::string text = "\t\tUpdate Check Sum::-- Dll Name = " + dllName + " old " + HexPairs(known, 16) +
                             " ==>> " + HexPairs(checksum, 16);
    CVRKLog::LogText(text.c_str(), false);
    return false;
}

}  // namespace VRK::Net
