/*
 * Packs the regular files of one folder into a new ZIP through libzip. ZipFolder collects and
 * sorts the paths, then an Archive is opened, given each file and closed. libzip reads the
 * contents only at the close, so the files must stay in place until then. Once the archive is
 * open, an exception makes the destructor discard it and remove its path.
 */
#include "app/serve/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::app::serve {
namespace {

// The archive being written; discarded unless closed.
class Archive {
 public:
  explicit Archive(const std::string& path) : path_(path) {
    int error = 0;
    // ZIP_EXCL makes the open fail when the path exists. A constructor that throws runs no
    // destructor, so the file already there is not removed.
    zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (zip_ == nullptr) {
      zip_error_t e;
      zip_error_init_with_code(&e, error);
      const std::string reason = zip_error_strerror(&e);
      zip_error_fini(&e);
      throw Exception(Tr("Cannot create the archive '%1': %2", path, reason));
    }
  }
  ~Archive() {
    if (zip_ != nullptr) {
      zip_discard(zip_);
      std::error_code ec;
      std::filesystem::remove(path_, ec);
    }
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  void Add(const std::string& file, const std::string& name) {
    zip_source_t* source = zip_source_file_create(file.c_str(), 0, -1, nullptr);
    if (source == nullptr) {
      throw Exception(Tr("Cannot read '%1' into the archive '%2'", file, path_));
    }
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      zip_source_free(source);
      throw Exception(Tr("Cannot add '%1' to the archive '%2': %3", name, path_, zip_strerror(zip_)));
    }
    zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }

  void Close() {
    // A failed zip_close leaves the archive open, so zip_ stays set for the destructor to discard.
    // A successful one frees it, hence the null.
    if (zip_close(zip_) != 0) {
      throw Exception(Tr("Cannot write the archive '%1': %2", path_, zip_strerror(zip_)));
    }
    zip_ = nullptr;
  }

 private:
  std::string path_;
  zip_t* zip_ = nullptr;
};

}  // namespace

int ZipFolder(const std::string& dir, const std::string& zip_path) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Names starting with a dot are left out of the archive and of the returned count.
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  Archive archive(zip_path);
  for (const auto& f : files) archive.Add(f.string(), f.filename().string());
  archive.Close();
  return static_cast<int>(files.size());
}

}  // namespace nrw::app::serve
