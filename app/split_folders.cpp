/*
 * Creates the folders that receipt names with slashes need, and takes them back when asked. The
 * constructor only looks: it lists the needed folders, refuses those that exist as something else
 * and notes which of the root and its parents are missing. Make creates folders and records them;
 * RemoveMade undoes that record and then the noted root folders.
 */
#include "app/split_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::app {
namespace {

namespace fs = std::filesystem;

// lstat does not follow a symlink, so a link to a folder is seen as a link and fails the S_ISDIR
// tests.
bool Exists(const std::string& path, struct stat* st) { return ::lstat(path.c_str(), st) == 0; }

}  // namespace

SplitFolders::SplitFolders(std::string root, const std::vector<std::string>& names)
    : root_(std::move(root)) {
  std::set<std::string> seen;
  for (const std::string& name : names) {
    size_t slash = name.find('/');
    // "a/b/1.pdf" yields "a", then "a/b"; a second name under "a" adds nothing for it.
    while (slash != std::string::npos) {
      std::string folder = name.substr(0, slash);
      if (seen.insert(folder).second) needed_.push_back(folder);
      slash = name.find('/', slash + 1);
    }
  }
  // Parents come before their sub-folders in the order the names were met.
  for (const std::string& folder : needed_) {
    const std::string path = (fs::path(root_) / folder).string();
    struct stat st {};
    if (Exists(path, &st) && !S_ISDIR(st.st_mode)) {
      throw ReportError(
          S_ISLNK(st.st_mode)
              ? Tr("--split: '%1' is a symlink; the receipts' files are written into folders of "
                   "their own only",
                   path)
              : Tr("--split: '%1' is not a folder; the receipts' files are written into folders "
                   "of their own only",
                   path));
    }
  }
  fs::path p = fs::path(root_).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();  // "out/recibos/"
  // Climbs until something exists: for "out/recibos" with neither folder present, the list becomes
  // "out/recibos", "out". A relative path ends the climb when it has no parent left.
  while (!p.empty() && p != p.root_path()) {
    struct stat st {};
    if (Exists(p.string(), &st)) break;
    missing_root_.push_back(p.string());
    if (!p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
}

void SplitFolders::Make(const std::string& where) {
  for (const std::string& folder : needed_) {
    const std::string path = (fs::path(where) / folder).string();
    if (::mkdir(path.c_str(), 0777) == 0) {
      made_.push_back(path);
      continue;
    }
    // Saved first, because the lstat in Exists may overwrite errno.
    const int error = errno;
    struct stat st {};
    // A folder that was already there is not put in made_, so RemoveMade will not take it away.
    if (error == EEXIST && Exists(path, &st) && S_ISDIR(st.st_mode)) continue;
    RemoveMade();
    throw ReportError(Tr("--split: cannot create the folder '%1': %2", path,
                         error == EEXIST ? Tr("it is not a folder") : std::strerror(error)));
  }
}

void SplitFolders::RemoveMade() noexcept {
  // Backwards, so sub-folders go before their parents. rmdir refuses a folder that still holds
  // something, and that failure is ignored on purpose of keeping it.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
  made_.clear();
  for (const std::string& folder : missing_root_) ::rmdir(folder.c_str());
}

}  // namespace nrw::app
