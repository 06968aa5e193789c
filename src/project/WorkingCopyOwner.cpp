#include "project/WorkingCopyOwner.h"

#include "project/ProjectFile.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view ownerSuffix = ".project";
// "1\n" or "0\n" and a path; anything longer is no owner file of ours.
constexpr std::int64_t longestOwnerFile = 2 + 4096;

std::string OwnerFileName(const std::string& workingCopy)
{
    return workingCopy + std::string(ownerSuffix);
}

char ChangedMark(bool changed)
{
    return changed ? '1' : '0';
}

}  // namespace

TWorkingCopyOwner& TWorkingCopyOwner::operator=(TWorkingCopyOwner&& other) noexcept
{
    if (this != &other) {
        Release();
        name_ = std::exchange(other.name_, {});
        file_ = std::move(other.file_);
    }
    return *this;
}

bool TWorkingCopyOwner::Take(const std::string& workingCopy, const std::string& projectFileName, bool changed)
{
    // Written whole under a name of its own and renamed in, so that a start looking at the folder
    // never finds half of it, and whatever had the name before (the owner file held until now, or
    // one left by a copy long gone) is replaced in one step.
    TTemporaryFile written(MakeTempFileName(FolderPart(workingCopy), ".framotix-owner-"));
    if (written.Name().empty())
        return false;
    TFile file(written.Name(), OpenMode::WriteExisting);
    const std::string content = std::string(1, ChangedMark(changed)) + "\n" + projectFileName;
    const std::string name = OwnerFileName(workingCopy);
    if (!file.IsOpen() || !file.Lock(true) || file.Write(content.data(), content.size()) != content.size() ||
        !RenameFile(written.Name(), name))
        return false;
    written.Keep();
    if (IsHeld() && name_ != name)
        DeleteFileNamed(name_);
    name_ = name;
    file_ = std::move(file);
    return true;
}

void TWorkingCopyOwner::SetChanged(bool changed)
{
    if (!IsHeld())
        return;
    const char mark = ChangedMark(changed);
    file_.Seek(0);
    file_.Write(&mark, 1);
}

void TWorkingCopyOwner::Release()
{
    if (!IsHeld())
        return;
    DeleteFileNamed(name_);
    file_.Close();
    name_.clear();
}

std::vector<TLeftWorkingCopy> FindLeftWorkingCopies(const std::string& folder)
{
    std::vector<std::string> entries = FolderEntries(folder);
    std::sort(entries.begin(), entries.end());
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<TLeftWorkingCopy> left;
    for (const std::string& entry : entries) {
        if (!entry.starts_with("AVI") || !entry.ends_with(std::string(".TMP") + std::string(ownerSuffix)))
            continue;
        const std::string ownerName = base + entry;
        if (!IsOwnRegularFile(ownerName))
            continue;
        TFile owner(ownerName, OpenMode::ReadExisting);
        // Locked: a running program has the copy open. Another file under the name once the
        // lock is had: its program closed it meanwhile, or took the name for a new one.
        TFileIdentity held, named;
        if (!owner.IsOpen() || !owner.Lock(false) || !owner.Identity(held) || !FileIdentityOf(ownerName, named) ||
            held != named || held.size < 2 || held.size > longestOwnerFile)
            continue;
        std::string content(std::size_t(held.size), '\0');
        if (owner.Read(content.data(), content.size()) != content.size() || (content[0] != '0' && content[0] != '1') ||
            content[1] != '\n')
            continue;
        TLeftWorkingCopy copy{ownerName.substr(0, ownerName.size() - ownerSuffix.size()), content.substr(2), std::move(owner)};
        if (content[0] == '1' && !copy.projectFileName.empty() && IsOwnRegularFile(copy.workingCopy))
            left.push_back(std::move(copy));
        else
            DeleteLeftWorkingCopy(copy);
    }
    return left;
}

void DeleteLeftWorkingCopy(TLeftWorkingCopy& left)
{
    DeleteFileNamed(left.workingCopy);
    DeleteFileNamed(OwnerFileName(left.workingCopy));
    left.owner.Close();
}
