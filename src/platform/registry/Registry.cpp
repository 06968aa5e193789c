#include "platform/registry/Registry.h"

#include "platform/files/Files.h"
#include "platform/registry/RegistryFile.h"
#include "platform/shell/XdgFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <unistd.h>

struct HKEY__ {
    int root;          // index into rootNames
    std::string path;  // below the root; empty for the root itself
    REGSAM access;
};

namespace {

const char* const rootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
HKEY__ rootKeys[] = {{0, "", KEY_ALL_ACCESS}, {1, "", KEY_ALL_ACCESS}, {2, "", KEY_ALL_ACCESS}};

// A settings file larger than this is no file of ours; reading it whole would only waste memory.
constexpr std::int64_t MaxFileSize = 64 << 20;

std::mutex handlesMutex;
std::set<HKEY> openHandles;

bool IsRoot(HKEY key) { return key == &rootKeys[0] || key == &rootKeys[1] || key == &rootKeys[2]; }

// Copies the handle's state, or nothing when the handle is not one of ours.
std::optional<HKEY__> HandleState(HKEY key)
{
    std::lock_guard lock(handlesMutex);
    if (IsRoot(key) || openHandles.contains(key))
        return *key;
    return std::nullopt;
}

HKEY NewHandle(HKEY__ state)
{
    HKEY key = new HKEY__(std::move(state));
    std::lock_guard lock(handlesMutex);
    openHandles.insert(key);
    return key;
}

std::string FileOf(int root) { return RegistryFolder() + rootNames[root] + ".reg"; }

struct LoadedHive {
    RegistryHive hive;
    bool damaged = false;  // a file is there but it is no REGEDIT4 file of this root
};

LoadedHive Load(int root)
{
    LoadedHive loaded;
    TFile file(FileOf(root), OpenMode::ReadExisting);
    if (!file.IsOpen())
        return loaded;
    std::int64_t size = file.Size();
    std::string text;
    if (size >= 0 && size <= MaxFileSize) {
        text.resize(std::size_t(size));
        text.resize(file.Read(text.data(), text.size()));
    }
    auto hive = size <= MaxFileSize ? ParseRegistryText(rootNames[root], text) : std::nullopt;
    if (hive)
        loaded.hive = std::move(*hive);
    else
        loaded.damaged = true;
    return loaded;
}

// Moves a damaged file aside under a name that no earlier damaged file has taken.
void KeepDamaged(const std::string& name)
{
    std::string aside = name + ".damaged";
    for (int n = 2; std::filesystem::exists(aside) && n < 1000; ++n)
        aside = name + ".damaged-" + std::to_string(n);
    ::rename(name.c_str(), aside.c_str());
}

// Reads the root's file, lets change work on it and writes it back when change says it changed
// something; all under an exclusive lock, so that two programs changing values at once both keep
// their change. change may run twice.
template <typename Change>
LONG Modify(int root, Change change)
{
    // A change that would change nothing (deleting what is not there) leaves the disk alone.
    bool wouldChange = false;
    RegistryHive preview = Load(root).hive;
    if (LONG result = change(preview, wouldChange); result != ERROR_SUCCESS || !wouldChange)
        return result;

    std::string folder = RegistryFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    int lockFd = ::open((folder + "registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return ERROR_WRITE_FAULT;
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    LoadedHive loaded = Load(root);
    bool changed = false;
    LONG result = change(loaded.hive, changed);
    if (result == ERROR_SUCCESS && changed) {
        std::string name = FileOf(root);
        if (loaded.damaged)
            KeepDamaged(name);
        std::string text = FormatRegistryText(rootNames[root], loaded.hive);
        if (!WriteFileAtomically(name, text.data(), text.size()))
            result = ERROR_WRITE_FAULT;
    }
    ::close(lockFd);
    return result;
}

bool KeyExists(RegistryHive& hive, const std::string& path)
{
    return path.empty() || hive.FindKey(path);
}

// The full path of subKey below the handle's key; false for a bad name.
bool JoinPath(const HKEY__& key, const char* subKey, std::string& path)
{
    std::string sub = subKey ? subKey : "";
    if (!IsValidKeyPath(sub))
        return false;
    path = key.path.empty() ? sub : sub.empty() ? key.path : key.path + '\\' + sub;
    return true;
}

// Finds the value that valueName names under the handle's key.
LONG FindValue(const HKEY__& key, const char* valueName, RegistryValue& value)
{
    RegistryHive hive = Load(key.root).hive;
    if (!KeyExists(hive, key.path))
        return ERROR_KEY_DELETED;
    RegistryKeyData* data = hive.FindKey(key.path);
    RegistryValue* found = data ? data->FindValue(valueName ? valueName : "") : nullptr;
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    value = *found;
    return ERROR_SUCCESS;
}

// Hands data to a caller's buffer of *size bytes the way the Win32 query calls do.
LONG CopyOut(const std::vector<BYTE>& data, BYTE* buffer, DWORD* size)
{
    if (!size)
        return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD room = *size;
    *size = DWORD(data.size());
    if (!buffer)
        return ERROR_SUCCESS;
    if (room < data.size())
        return ERROR_MORE_DATA;
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    return ERROR_SUCCESS;
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &rootKeys[0];
const HKEY HKEY_CURRENT_USER = &rootKeys[1];
const HKEY HKEY_LOCAL_MACHINE = &rootKeys[2];

std::string RegistryFolder()
{
    const char* moved = std::getenv("FRAMOTIX_REGISTRY_DIR");
    std::string folder = moved && *moved ? std::string(moved) : XdgConfigHome() + "/framotix";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result)
{
    auto state = HandleState(key);
    if (!state || !result)
        return state ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
    if (!(state->access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    std::string path;
    if (!JoinPath(*state, subKey, path))
        return ERROR_BAD_PATHNAME;
    LONG status = Modify(state->root, [&](RegistryHive& hive, bool& changed) {
        if (!KeyExists(hive, state->path))
            return ERROR_KEY_DELETED;
        changed = hive.AddKey(path);
        return ERROR_SUCCESS;
    });
    if (status == ERROR_SUCCESS)
        *result = NewHandle({state->root, path, KEY_ALL_ACCESS});
    return status;
}

// The path of an existing subkey of an open key, with the hive as it stands on disk now.
LONG ExistingSubKey(const HKEY__& state, const char* subKey, RegistryHive& hive, std::string& path)
{
    if (!JoinPath(state, subKey, path))
        return ERROR_BAD_PATHNAME;
    hive = Load(state.root).hive;
    if (!KeyExists(hive, state.path))
        return ERROR_KEY_DELETED;
    if (!KeyExists(hive, path))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result)
{
    auto state = HandleState(key);
    if (!state || !result)
        return state ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
    std::string path;
    RegistryHive hive;
    if (LONG status = ExistingSubKey(*state, subKey, hive, path); status != ERROR_SUCCESS)
        return status;
    *result = NewHandle({state->root, path, access});
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    auto state = HandleState(key);
    if (!state)
        return ERROR_INVALID_HANDLE;
    if (!(state->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    RegistryValue value;
    if (LONG status = FindValue(*state, valueName, value); status != ERROR_SUCCESS)
        return status;
    if (type)
        *type = value.type;
    return CopyOut(value.data, data, dataSize);
}

LONG RegQueryValueA(HKEY key, const char* subKey, char* data, LONG* dataSize)
{
    auto state = HandleState(key);
    if (!state)
        return ERROR_INVALID_HANDLE;
    std::string path;
    RegistryHive hive;
    if (LONG status = ExistingSubKey(*state, subKey, hive, path); status != ERROR_SUCCESS)
        return status;
    RegistryKeyData* found = hive.FindKey(path);
    RegistryValue* value = found ? found->FindValue("") : nullptr;
    if (value && value->type != REG_SZ)
        return ERROR_FILE_NOT_FOUND;
    std::vector<BYTE> text = value ? value->data : std::vector<BYTE>{};
    if (text.empty() || text.back() != 0)
        text.push_back(0);
    if (dataSize && *dataSize < 0)
        return ERROR_INVALID_PARAMETER;
    DWORD size = dataSize ? DWORD(*dataSize) : 0;
    LONG status = CopyOut(text, reinterpret_cast<BYTE*>(data), dataSize ? &size : nullptr);
    if (dataSize)
        *dataSize = LONG(size);
    return status;
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    auto state = HandleState(key);
    if (!state)
        return ERROR_INVALID_HANDLE;
    if (!(state->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::string name = valueName ? valueName : "";
    if (!IsValidValueName(name) || (!data && dataSize != 0))
        return ERROR_INVALID_PARAMETER;
    RegistryValue value{type, std::vector<BYTE>(data, data + dataSize)};
    return Modify(state->root, [&](RegistryHive& hive, bool& changed) {
        if (!KeyExists(hive, state->path))
            return ERROR_KEY_DELETED;
        RegistryKeyData& target = hive.keys.try_emplace(FoldedName(state->path), RegistryKeyData{state->path, {}}).first->second;
        if (RegistryValue* existing = target.FindValue(name)) {
            changed = !(*existing == value);
            *existing = value;
        } else {
            target.values.emplace_back(name, value);
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, const char* subKey)
{
    auto state = HandleState(key);
    if (!state)
        return ERROR_INVALID_HANDLE;
    std::string path;
    if (!subKey || !*subKey || !JoinPath(*state, subKey, path))
        return ERROR_BAD_PATHNAME;
    return Modify(state->root, [&](RegistryHive& hive, bool& changed) {
        if (!KeyExists(hive, state->path))
            return ERROR_KEY_DELETED;
        changed = hive.RemoveKey(path);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegCloseKey(HKEY key)
{
    if (IsRoot(key))
        return ERROR_SUCCESS;
    {
        std::lock_guard lock(handlesMutex);
        if (openHandles.erase(key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
