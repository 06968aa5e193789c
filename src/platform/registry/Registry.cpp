/*
 * Answers registry calls from text files by loading the whole hive of a root, working on it in
 * memory and, for changes, writing it back. A handle holds no registry data, just a root, a path
 * and access bits, so a key can vanish while handles to it stay open. Calls on a key first copy
 * the handle's state under a mutex and then work on the copy. Queries go through Load and search
 * the fresh hive, while creating, setting and deleting pass a lambda to Modify, which handles the
 * lock, the reload and the replacement of the file.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryFile.h"
#include "platform/registry/SettingsFile.h"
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

// What a handle points to. The path keeps the spelling the caller used, since lookups fold the
// case.
struct HKEY__ {
    int root;          // index into rootNames
    std::string path;  // below the root; empty for the root itself
    REGSAM access;
};

namespace {

// The index into this array is the root number used throughout, so its order must match rootKeys
// and the three HKEY constants. The names also become file names and section names, so changing
// one would orphan existing files.
const char* const rootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
HKEY__ rootKeys[] = {{0, "", KEY_ALL_ACCESS}, {1, "", KEY_ALL_ACCESS}, {2, "", KEY_ALL_ACCESS}};

// Guards openHandles, which holds the handles given out by NewHandle and not yet closed. The root
// keys are static and are not in the set.
std::mutex handlesMutex;
std::set<HKEY> openHandles;

bool IsRoot(HKEY key) { return key == &rootKeys[0] || key == &rootKeys[1] || key == &rootKeys[2]; }

// Copies the handle's state, or nothing when the handle is not one of ours.
std::optional<HKEY__> HandleState(HKEY key)
{
    std::lock_guard lock(handlesMutex);
    // The pointer is followed only after it has been found among the known handles, so a closed or
    // made-up one is compared but not dereferenced.
    if (IsRoot(key) || openHandles.contains(key))
        return *key;
    return std::nullopt;
}

// Allocates the state and registers it; RegCloseKey takes it out of the set and deletes it.
HKEY NewHandle(HKEY__ state)
{
    HKEY key = new HKEY__(std::move(state));
    std::lock_guard lock(handlesMutex);
    openHandles.insert(key);
    return key;
}

std::string FileOf(int root) { return RegistryFolder() + rootNames[root] + ".reg"; }

struct LoadedHive {
    LONG status = ERROR_SUCCESS;  // ERROR_ACCESS_DENIED when a file is there but cannot be read
    RegistryHive hive;
    std::string text;             // the file as it was read
    bool everyLineRead = true;
};

// Reads and parses one root's file. The text is kept next to the hive so that Modify can set aside
// exactly what was parsed.
LoadedHive Load(int root)
{
    LoadedHive loaded;
    SettingsText file = ReadSettingsFile(FileOf(root));
    if (file.status == SettingsReadStatus::Unreadable) {
        loaded.status = ERROR_ACCESS_DENIED;
        return loaded;
    }
    ParsedRegistry parsed = ParseRegistryText(rootNames[root], file.text);
    loaded.hive = std::move(parsed.hive);
    loaded.everyLineRead = parsed.everyLineRead;
    loaded.text = std::move(file.text);
    return loaded;
}

// Reads the root's file, lets change work on it and writes it back when change says it changed
// something; all under an exclusive lock, so that two programs changing values at once both keep
// their change. change may run twice. A file that cannot be read is never replaced: the change is
// refused. Lines that could not be read are not carried into the new file, so the file as it was
// is kept beside it first.
template <typename Change>
LONG Modify(int root, Change change)
{
    // A change that would change nothing (deleting what is not there) leaves the disk alone.
    bool wouldChange = false;
    // This first pass runs without the lock and its hive is thrown away. It serves to find errors
    // and changes that alter nothing before the folder or the lock file is created.
    LoadedHive preview = Load(root);
    if (preview.status != ERROR_SUCCESS)
        return preview.status;
    if (LONG result = change(preview.hive, wouldChange); result != ERROR_SUCCESS || !wouldChange)
        return result;

    std::string folder = RegistryFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The lock sits on a file of its own because the registry file is replaced on each write: a
    // lock on that file would stay with the old one, and the next program would lock the new one
    // at the same time. One lock file serves all three roots.
    int lockFd = ::open((folder + "registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return ERROR_WRITE_FAULT;
    // A signal can interrupt the wait for the lock, in which case it is taken up again.
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Another program may have written between the preview and the lock, so the file is loaded
    // again and change decides anew on what is there now. Writing the preview's hive would drop
    // that program's change.
    LoadedHive loaded = Load(root);
    bool changed = false;
    LONG result = loaded.status != ERROR_SUCCESS ? loaded.status : change(loaded.hive, changed);
    if (result == ERROR_SUCCESS && changed) {
        std::string name = FileOf(root);
        std::string text = FormatRegistryText(rootNames[root], loaded.hive);
        // The order matters: if the damaged text cannot be kept, the replacement is not tried and
        // the old file stays as it is.
        if (!loaded.everyLineRead && !KeepBesideSettingsFile(name, loaded.text))
            result = ERROR_WRITE_FAULT;
        else if (!ReplaceSettingsFile(name, text))
            result = ERROR_WRITE_FAULT;
    }
    ::close(lockFd);
    return result;
}

// The root counts as existing even when the hive has no entry for it, which is the case until it
// holds a value.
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
    // Joins without a stray backslash when either side is empty: "Software" and "A\B" give
    // "Software\A\B", while "Software" and "" give "Software".
    path = key.path.empty() ? sub : sub.empty() ? key.path : key.path + '\\' + sub;
    return true;
}

// Finds the value that valueName names under the handle's key.
LONG FindValue(const HKEY__& key, const char* valueName, RegistryValue& value)
{
    LoadedHive loaded = Load(key.root);
    if (loaded.status != ERROR_SUCCESS)
        return loaded.status;
    RegistryHive& hive = loaded.hive;
    // Tells a key that has gone since the handle was opened (ERROR_KEY_DELETED) from a key that
    // merely lacks the value (ERROR_FILE_NOT_FOUND).
    if (!KeyExists(hive, key.path))
        return ERROR_KEY_DELETED;
    RegistryKeyData* data = hive.FindKey(key.path);
    RegistryValue* found = data ? data->FindValue(valueName ? valueName : "") : nullptr;
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    // A copy is needed because found points into the hive, which ends with this function.
    value = *found;
    return ERROR_SUCCESS;
}

// Hands data to a caller's buffer of *size bytes the way the Win32 query calls do.
LONG CopyOut(const std::vector<BYTE>& data, BYTE* buffer, DWORD* size)
{
    // Without a size there is no telling how much fits, so a buffer alone is refused; with
    // neither, the call just confirms that the value exists.
    if (!size)
        return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // The room is saved before *size is overwritten with the size needed. For 4 bytes of data and
    // *size 2, the caller gets ERROR_MORE_DATA, *size 4 and an untouched buffer.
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
    // A variable set to the empty text counts as unset, which also keeps folder non-empty for the
    // back() call below.
    std::string folder = moved && *moved ? std::string(moved) : XdgConfigHome() + "/framotix";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string RegistryFile(HKEY root)
{
    // Compares addresses, so a handle opened with RegCreateKeyA or RegOpenKeyExA gives the empty
    // string, even one that stands for the root itself.
    for (int index = 0; index < 3; ++index)
        if (root == &rootKeys[index])
            return FileOf(index);
    return {};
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
        // AddKey creates missing parents, so without this check a deleted key would silently come
        // back through an old handle.
        if (!KeyExists(hive, state->path))
            return ERROR_KEY_DELETED;
        // False when the key is already there; the file is then left alone and the caller still
        // gets a handle.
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
    LoadedHive loaded = Load(state.root);
    if (loaded.status != ERROR_SUCCESS)
        return loaded.status;
    hive = std::move(loaded.hive);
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
    // The hive is needed only for the existence check here; later queries on the new handle load
    // their own.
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
    // Only text can be returned by this call, so a default value of another type is reported as
    // not found.
    if (value && value->type != REG_SZ)
        return ERROR_FILE_NOT_FOUND;
    std::vector<BYTE> text = value ? value->data : std::vector<BYTE>{};
    // Stored text may lack its terminating zero, as when it was set without one. It is added to
    // the copy, so 3 bytes "abc" are reported as 4, and a missing value becomes a single zero byte
    // with size 1.
    if (text.empty() || text.back() != 0)
        text.push_back(0);
    if (dataSize && *dataSize < 0)
        return ERROR_INVALID_PARAMETER;
    // CopyOut counts in DWORD while this call's size is a signed LONG, so a local stands in and is
    // copied back, also on ERROR_MORE_DATA, to tell the size needed.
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
    // Null data is accepted only with size 0, which stores an empty value. Names with control
    // characters are refused because the line-based file could not carry them.
    if (!IsValidValueName(name) || (!data && dataSize != 0))
        return ERROR_INVALID_PARAMETER;
    RegistryValue value{type, std::vector<BYTE>(data, data + dataSize)};
    return Modify(state->root, [&](RegistryHive& hive, bool& changed) {
        if (!KeyExists(hive, state->path))
            return ERROR_KEY_DELETED;
        // An existing key has its entry already, except a root without values: try_emplace makes
        // that one under "" and leaves an existing entry untouched.
        RegistryKeyData& target = hive.keys.try_emplace(FoldedName(state->path), RegistryKeyData{state->path, {}}).first->second;
        if (RegistryValue* existing = target.FindValue(name)) {
            // Setting a value to the type and data it already has counts as no change, so the file
            // is not rewritten.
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
    // An empty subKey is refused, since the joined path would be the handle's own key and the
    // whole tree under it would go.
    if (!subKey || !*subKey || !JoinPath(*state, subKey, path))
        return ERROR_BAD_PATHNAME;
    return Modify(state->root, [&](RegistryHive& hive, bool& changed) {
        if (!KeyExists(hive, state->path))
            return ERROR_KEY_DELETED;
        changed = hive.RemoveKey(path);
        // If another program deletes the key between the two passes of Modify, the second pass
        // lands here with ERROR_FILE_NOT_FOUND and nothing is written.
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegCloseKey(HKEY key)
{
    if (IsRoot(key))
        return ERROR_SUCCESS;
    {
        std::lock_guard lock(handlesMutex);
        // Erasing decides who may delete: closing a handle twice finds nothing the second time and
        // returns before the delete.
        if (openHandles.erase(key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
