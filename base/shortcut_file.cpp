/*
 * Keeps keyboard shortcuts in one record file per profile. Decoding fills the mapper's tables,
 * while SetShortcut fills the object's own profile map. LoadAll lists the profile files, settles
 * on a current profile and opens its file. SetShortcut then writes single records into the open
 * file, and SaveAll rewrites each profile in the map through a temporary file before it reopens
 * the current one. A record is written at the slot its number gives.
 */
#include "base/shortcut_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/app_paths.h"
#include "base/master_record.h"
#include "base/record_tags.h"
#include "base/tag_value.h"
#include "base/vrk_log.h"
#include "base/vrk_log_bin.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

constexpr const char* kProfileExtension = ".qrf";
constexpr const char* kSavingExtension = ".qrf.tmp";

CShortCutFile* g_applicationShortCutFile = nullptr;

void LogShortcutFailure(const std::string& text, int error, const char* method, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), error, method, line);
}

}  // namespace

CPropDlgShortcutMapper& ShortcutMapper()
{
    static CPropDlgShortcutMapper mapper;
    return mapper;
}

CShortCutFile::CShortCutFile(CPropDlgShortcutMapper& mapper, std::string folder)
    : m_mapper(mapper), m_shortcutFolder(std::move(folder))
{
    if (m_shortcutFolder.empty())
        m_shortcutFolder = VRK::Util::MakeAppFolderPath(kShortcutFolder);
    g_applicationShortCutFile = this;
}

CShortCutFile::~CShortCutFile()
{
    // With two objects alive the later one is registered, so destroying the earlier one must leave
    // that registration alone.
    if (g_applicationShortCutFile == this)
        g_applicationShortCutFile = nullptr;
}

CShortCutFile* CShortCutFile::Application() { return g_applicationShortCutFile; }

bool CShortCutFile::OnRecord(CTagValueReader& reader)
{
    DecodeRecord(reader);
    return true;
}

bool CShortCutFile::OpenProfile(const std::string& profile, const std::string& extension)
{
    if (!VRK::Util::IsPlainFileName(profile)) {
        LogShortcutFailure("Shortcut profile name is not a plain file name: " + profile, 0,
                           "VRK::KORV::CShortCutFile::OpenProfile", __LINE__);
        return false;
    }
    SetFileName(m_shortcutFolder, profile, false, extension);
    return Open(true);
}

void CShortCutFile::LoadAll()
{
    VRK::Util::CreateFolderPath(m_shortcutFolder);
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(m_shortcutFolder, error)) {
        const std::string file = item.path().filename().string();
        // The length test keeps size() - 4 from wrapping below zero and drops a file named just
        // ".qrf". "Fast.qrf" has size 8, the comparison starts at 4, and the cut at the last dot
        // leaves "Fast".
        if (!item.is_regular_file() || file.size() <= std::strlen(kProfileExtension) ||
            file.compare(file.size() - 4, 4, kProfileExtension) != 0)
            continue;
        const std::string profile = file.substr(0, file.rfind('.'));
        if (!profile.empty())
            m_mapper.ProfileNames.insert(profile);
    }
    Close();
    // When the default is not listed or no profile is current, the default becomes both. It is
    // thus listed even before it has a file.
    if (!m_mapper.ProfileNames.count(kDefaultShortcutProfile) || m_mapper.CurrentProfileName.empty()) {
        m_mapper.ProfileNames.insert(kDefaultShortcutProfile);
        m_mapper.CurrentProfileName = kDefaultShortcutProfile;
    }
    if (OpenProfile(m_mapper.CurrentProfileName, kProfileExtension))
        ReadAll();
}

// Takes the tags in any order, then files the finished entry. An absent tag leaves its zero or
// empty start value, so a record without modifier tags yields a key without modifiers.
void CShortCutFile::DecodeRecord(CTagValueReader& reader)
{
    ShortcutEntry entry;
    ShortcutKey key{};
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::RecordNumber:
            reader.Get(entry.RecordNumber);
            break;
        case Tag::ShortcutName:
            ReadTextField(reader, entry.Name);
            break;
        case Tag::ShortcutProfile:
            ReadTextField(reader, entry.Profile);
            break;
        case Tag::CtrlFlag:
            reader.Get(key[0]);
            break;
        case Tag::AltFlag:
            reader.Get(key[1]);
            break;
        case Tag::ShiftFlag:
            reader.Get(key[2]);
            break;
        case Tag::VirtualKey:
            reader.Get(key[3]);
            break;
        case Tag::Text55177:
            ReadTextField(reader, entry.Text55177);
            break;
        case Tag::Text55149:
            ReadTextField(reader, entry.Text55149);
            break;
        case Tag::Deleted:
            reader.Get(entry.Deleted);
            break;
        default:
            break;
        }
    }
    // Loaded shortcuts are numbered by the application's counter, not by their slots.
    entry.RecordNumber = m_mapper.NextShortcutNumber();
    entry.Key = key;
    const std::string profile(FieldText(entry.Profile));
    // A deleted record, or one that names another profile, goes only into AllProfileShortcuts.
    if (!entry.Deleted && profile == m_mapper.CurrentProfileName) {
        m_mapper.CurrentProfileShortcuts[{profile, entry.RecordNumber}] = entry;
        m_mapper.ShortcutKeys[{std::string(FieldText(entry.Name)), entry.RecordNumber}] = key;
    }
    m_mapper.AllProfileShortcuts[{profile, entry.RecordNumber}] = entry;
}

// Writes the key argument, not entry.Key, so a caller can pass a new key with an entry that still
// holds the old one. The array order is Ctrl, Alt, Shift; DecodeRecord goes by tag, so each index
// must match its tag but the order of writing is free.
bool CShortCutFile::WriteRecord(CTagValueMessage& message, const ShortcutEntry& entry, const ShortcutKey& key)
{
    message.ResetBody();
    message.Add(Tag::MessageCode, kShortcutRecordCode);
    message.Add(Tag::RecordNumber, entry.RecordNumber);
    AddTextField(message, Tag::ShortcutName, entry.Name, true);
    AddTextField(message, Tag::ShortcutProfile, entry.Profile, true);
    message.Add(Tag::ShiftFlag, key[2]);
    message.Add(Tag::AltFlag, key[1]);
    message.Add(Tag::CtrlFlag, key[0]);
    message.Add(Tag::VirtualKey, key[3]);
    AddTextField(message, Tag::Text55177, entry.Text55177, true);
    AddTextField(message, Tag::Text55149, entry.Text55149, true);
    message.Add(Tag::Deleted, entry.Deleted);
    VRK::Util::CVRKLogBin::Instance().WriteFormat("Ci", "Record No", entry.RecordNumber);
    return WriteRecordAt(message, entry.RecordNumber);
}

void CShortCutFile::SetShortcut(const ShortcutEntry& entry, const ShortcutKey& key)
{
    CTagValueMessage message;
    WriteRecord(message, entry, key);
    const std::string profile(FieldText(entry.Profile));
    // The comparison comes before the map update, which overwrites the old text. A profile's first
    // entry does not raise ShortcutsChanged; in a known profile a new number, a formerly deleted
    // one or a different Text55177 does.
    const auto known = m_profiles.find(profile);
    if (known != m_profiles.end()) {
        const auto stored = known->second.find(entry.RecordNumber);
        if (stored == known->second.end() || stored->second.Deleted ||
            std::strcmp(stored->second.Text55177, entry.Text55177) != 0)
            m_mapper.ShortcutsChanged = true;
    }
    ShortcutEntry kept = entry;
    kept.Key = key;
    m_profiles[profile][entry.RecordNumber] = kept;
}

bool CShortCutFile::WriteProfileFile(const std::string& profile, const ProfileEntries& entries)
{
    Close();
    if (!VRK::Util::IsPlainFileName(profile)) {
        LogShortcutFailure("Shortcut profile name is not a plain file name: " + profile, 0,
                           "VRK::KORV::CShortCutFile::SaveAll", __LINE__);
        return false;
    }
    // The profile is written beside its file and renamed over it, so a crash mid-save
    // leaves the old file whole.
    SetFileName(m_shortcutFolder, profile, false, kSavingExtension);
    // The path is needed again after Close, for the rename or the clean-up. A temporary file left
    // by an interrupted save is removed first, so its records cannot mix with the new ones.
    const std::string saving = GetFullPath();
    ::unlink(saving.c_str());
    if (!Open(true))
        return false;
    bool ok = true;
    CTagValueMessage message;
    // &= does not short-circuit: the remaining records are still tried after a failure, but one
    // failure keeps the old file in place.
    for (const auto& [number, entry] : entries)
        ok &= WriteRecord(message, entry, entry.Key);
    // fflush hands the buffered data to the system, and only then can fsync put it on disk. Both
    // must precede the rename, or a crash could leave the profile's name on incomplete data.
    ok &= std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
    Close();
    const std::string target = m_shortcutFolder + "/" + profile + kProfileExtension;
    if (ok && std::rename(saving.c_str(), target.c_str()) == 0)
        return true;
    LogShortcutFailure("Shortcut profile not saved: " + target + " ", errno, "VRK::KORV::CShortCutFile::SaveAll",
                       __LINE__);
    ::unlink(saving.c_str());
    return false;
}

void CShortCutFile::SaveAll()
{
    ProfileMap saved;
    for (const auto& [profile, entries] : m_profiles) {
        ProfileEntries renumbered;
        std::int32_t number = 0;
        // The map is ordered by number, so the remaining entries keep their order and close the
        // gaps: 2, 5 and 9 with 5 deleted become 1 and 2.
        for (const auto& [old, entry] : entries) {
            if (entry.Deleted)
                continue;
            ShortcutEntry kept = entry;
            kept.RecordNumber = ++number;
            renumbered.emplace(number, kept);
        }
        WriteProfileFile(profile, renumbered);
        saved.emplace(profile, std::move(renumbered));
    }
    m_profiles = std::move(saved);
    // Later SetShortcut calls write to the current profile's file, not the last one saved.
    OpenProfile(m_mapper.CurrentProfileName, kProfileExtension);
}

}  // namespace VRK::KORV
