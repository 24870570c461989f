#pragma once
// Registry-style keys and values over settings trees: the interface every store offers
// (CVRKPRegistry), the process-wide store over the "LOCAL_MACHINE" and "CURRENT_USER"
// trees (CVRKPXMLSettings) and the free-standing store with trees of its own
// (CKORVPXMLSettings). Plain C++ (no Qt): the quote-watch plug-in links the same library,
// and its free-standing stores are made for it (StoreOwner::Plugin).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/xml/settings_archive.h"
#include "ui/xml/xml_node.h"

namespace VRK::UI {

inline constexpr const char* kLocalMachineRoot = "LOCAL_MACHINE";
inline constexpr const char* kCurrentUserRoot = "CURRENT_USER";

// Whose free-standing store (and column profile) it is. A plug-in's keeps its layouts in
// files of its own: its store also keeps doubles, follows an emptied file by emptying its
// tree, and never writes its file.
enum class StoreOwner { Program, Plugin };

struct SettingsRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SettingsRect&) const = default;
};

struct SettingsPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const SettingsPoint&) const = default;
};

// A key path of names separated by '\' and named values under the opened key. Key and
// value names lose their spaces. Every operation gives false when it cannot do its work.
// Thread: as the implementing store says.
class CVRKPRegistry {
public:
    CVRKPRegistry(bool admin, bool readOnly) : m_admin(admin), m_readOnly(readOnly) {}
    virtual ~CVRKPRegistry() = default;
    CVRKPRegistry(const CVRKPRegistry&) = delete;
    CVRKPRegistry& operator=(const CVRKPRegistry&) = delete;

    bool IsAdmin() const { return m_admin; }
    bool IsReadOnly() const { return m_readOnly; }
    // The path last given to Open, unchanged.
    const std::string& GetPath() const { return m_path; }

    virtual bool CreateKey(std::string_view path) = 0;
    virtual bool Open(std::string_view path) = 0;
    // The current key stays.
    virtual void Close() {}
    virtual bool DeleteValue(std::string_view name) = 0;
    virtual bool DeleteKey(std::string_view path, bool recurse = false) = 0;

    // Object by pointer: its class name first, so Read can make it again.
    virtual bool Write(std::string_view name, const ISettingsSerializable* object) = 0;
    // Object by reference: its own bytes only.
    virtual bool Write(std::string_view name, const ISettingsSerializable& object) = 0;
    virtual bool Write(std::string_view name, const std::uint8_t* bytes, std::size_t count) = 0;
    virtual bool Write(std::string_view name, const SettingsPoint& point) = 0;
    virtual bool Write(std::string_view name, const SettingsRect& rect) = 0;
    // A word array (CWordArray).
    virtual bool Write(std::string_view name, const std::vector<std::uint16_t>& words) = 0;
    virtual bool Write(std::string_view name, std::string_view value) = 0;
    bool Write(std::string_view name, const char* value) { return Write(name, std::string_view(value)); }
    bool Write(std::string_view name, const std::string& value) { return Write(name, std::string_view(value)); }
    virtual bool Write(std::string_view name, double value) { return false; }
    virtual bool Write(std::string_view name, std::uint32_t value) = 0;  // DWORD
    virtual bool Write(std::string_view name, std::int32_t value) = 0;

    virtual bool Read(std::string_view name, std::unique_ptr<ISettingsSerializable>& object) = 0;
    virtual bool Read(std::string_view name, ISettingsSerializable& object) = 0;
    virtual bool Read(std::string_view name, std::vector<std::uint8_t>& bytes) = 0;
    virtual bool Read(std::string_view name, SettingsRect& rect) = 0;
    virtual bool Read(std::string_view name, SettingsPoint& point) = 0;
    virtual bool Read(std::string_view name, std::vector<std::uint16_t>& words) = 0;
    virtual bool Read(std::string_view name, std::string& value) = 0;
    virtual bool Read(std::string_view name, double& value) { return false; }
    virtual bool Read(std::string_view name, std::uint32_t& value) = 0;
    virtual bool Read(std::string_view name, std::int32_t& value) = 0;
    virtual bool ReadSubKeys(std::vector<std::string>& names) = 0;

    virtual CVRKPXMLNode* GetRootNode() = 0;

protected:
    bool m_admin = false;
    bool m_readOnly = false;
    std::string m_path;
};

// The behaviour both stores share over a root that the derived store chooses.
// Thread: as the derived store says.
class CXMLSettingsStore : public CVRKPRegistry {
public:
    bool CreateKey(std::string_view path) override;
    bool Open(std::string_view path) override;
    bool DeleteValue(std::string_view name) override;
    bool DeleteKey(std::string_view path, bool recurse = false) override;

    using CVRKPRegistry::Write;
    bool Write(std::string_view name, const ISettingsSerializable* object) override;
    bool Write(std::string_view name, const ISettingsSerializable& object) override;
    bool Write(std::string_view name, const std::uint8_t* bytes, std::size_t count) override;
    bool Write(std::string_view name, const SettingsPoint& point) override;
    bool Write(std::string_view name, const SettingsRect& rect) override;
    bool Write(std::string_view name, const std::vector<std::uint16_t>& words) override;
    bool Write(std::string_view name, std::string_view value) override;
    bool Write(std::string_view name, std::uint32_t value) override;
    bool Write(std::string_view name, std::int32_t value) override;

    using CVRKPRegistry::Read;
    bool Read(std::string_view name, std::unique_ptr<ISettingsSerializable>& object) override;
    bool Read(std::string_view name, ISettingsSerializable& object) override;
    bool Read(std::string_view name, std::vector<std::uint8_t>& bytes) override;
    bool Read(std::string_view name, SettingsRect& rect) override;
    bool Read(std::string_view name, SettingsPoint& point) override;
    bool Read(std::string_view name, std::vector<std::uint16_t>& words) override;
    bool Read(std::string_view name, std::string& value) override;
    bool Read(std::string_view name, std::uint32_t& value) override;
    bool Read(std::string_view name, std::int32_t& value) override;

    // The value of the current key's first child of that name (spaces removed), or null.
    const std::string* GetValue(std::string_view name);
    // Sets (or appends) the current key's child of that name; false when read-only,
    // without a current key, or for a name the file cannot hold.
    bool SetValue(std::string_view name, std::string_view value);

    CVRKPXMLNode* GetCurrentNode() const { return m_current; }
    // Leaves the store without a current key when that key lies in the removed subtree.
    void ForgetRemoved(const CVRKPXMLNode* removed);

protected:
    CXMLSettingsStore(bool admin, bool readOnly) : CVRKPRegistry(admin, readOnly) {}

    // False (and logged) when the call may not touch the trees from this thread.
    virtual bool MayUse(const char* operation) const { return true; }
    // Every store whose current key may lie in the removed subtree forgets it.
    virtual void ForgetRemovedEverywhere(const CVRKPXMLNode* removed) { ForgetRemoved(removed); }
    // A missing string: the process-wide store empties the output.
    virtual bool EmptiesMissingString() const = 0;
    bool ReadDoubleText(std::string_view name, double& value);
    bool WriteDoubleText(std::string_view name, double value);

    CVRKPXMLNode* m_current = nullptr;

private:
    CVRKPXMLNode* Walk(std::string_view path, bool create);
    bool WriteArchive(std::string_view name, const CSettingsArchive& archive);
    bool ReadBytes(std::string_view name, std::vector<std::uint8_t>& bytes);
};

// The registry objects of the program and of the docking layer: every key lands in one
// of two process-wide trees, "LOCAL_MACHINE" for admin objects (the settings file) and
// "CURRENT_USER" otherwise (the workspace file). Objects are short-lived; only the current
// key is their own.
// Thread: the trees and every object belong to one thread (the UI thread, the first that
// uses them unless bound before); calls from another thread are refused and logged.
class CVRKPXMLSettings final : public CXMLSettingsStore {
public:
    explicit CVRKPXMLSettings(bool admin = false, bool readOnly = false);
    ~CVRKPXMLSettings() override;

    using CXMLSettingsStore::Read;
    using CXMLSettingsStore::Write;
    bool Write(std::string_view name, double value) override;
    bool Read(std::string_view name, double& value) override;
    bool ReadSubKeys(std::vector<std::string>& names) override;
    CVRKPXMLNode* GetRootNode() override;

    // The whole tree (admin: "LOCAL_MACHINE", else "CURRENT_USER") to and from a file. A
    // missing or empty file leaves the tree as it was; so does a malformed one (logged).
    static bool SaveToFile(bool admin, const std::string& path);
    static bool LoadFromFile(bool admin, const std::string& path);

    // Makes the calling thread the owner of the process-wide trees.
    static void BindToCurrentThread();
    // Empties both trees and forgets their names (tests, and the program's end).
    static void ResetTrees();

protected:
    bool MayUse(const char* operation) const override;
    void ForgetRemovedEverywhere(const CVRKPXMLNode* removed) override;
    bool EmptiesMissingString() const override { return true; }

private:
    static bool OnOwnerThread(const char* operation);
    bool m_registered = false;
};

// A store with two trees of its own (the grids' column profiles, the global profile
// defaults, the saved menu). Its file holds its "CURRENT_USER" tree, whatever the admin
// flag. The owner, fixed at construction, decides what StoreOwner says.
// Thread: its owner's (one thread at a time); no lock.
class CKORVPXMLSettings final : public CXMLSettingsStore {
public:
    explicit CKORVPXMLSettings(StoreOwner owner = StoreOwner::Program);
    ~CKORVPXMLSettings() override;

    StoreOwner GetOwner() const { return m_owner; }

    using CXMLSettingsStore::Read;
    using CXMLSettingsStore::Write;
    // A plug-in's store keeps doubles as text of fifteen decimals; the program's keeps none.
    bool Write(std::string_view name, double value) override;
    bool Read(std::string_view name, double& value) override;
    bool ReadSubKeys(std::vector<std::string>& names) override { return false; }
    CVRKPXMLNode* GetRootNode() override;

    // The top element of the file that SaveToFile writes.
    void SetRootName(std::string name);
    // False (and logged) for a plug-in's store, which never writes its file.
    bool SaveToFile(const std::string& path);
    // A plug-in's store empties its tree when the file is empty; the program's keeps it.
    bool LoadFromFile(const std::string& path);

    // The admin flag chooses the tree keys go to; the file holds "CURRENT_USER" only.
    void SetAdmin(bool admin) { m_admin = admin; }

protected:
    bool EmptiesMissingString() const override { return false; }

private:
    StoreOwner m_owner;
    CKORVPXMLNode m_localMachine;
    CKORVPXMLNode m_currentUser;
};

// Makes registry objects of the installed class and destroys them with the holder.
// Thread: the caller's.
class CVRKPRegistrySP {
public:
    using Factory = std::unique_ptr<CVRKPRegistry> (*)(bool admin, bool readOnly);

    // Installs the class that Create makes (the program installs CVRKPXMLSettings, which
    // is also the class until then). UI thread, at start-up.
    static void SetRuntimeClass(Factory factory);
    static std::unique_ptr<CVRKPRegistry> MakeXMLSettings(bool admin, bool readOnly);

    CVRKPRegistry& Create(bool admin, bool readOnly);
    CVRKPRegistry* operator->() const { return m_registry.get(); }

private:
    std::unique_ptr<CVRKPRegistry> m_registry;
};

// Key and value names as the stores keep them: every space removed.
std::string RemoveSpaces(std::string_view name);

}  // namespace VRK::UI
