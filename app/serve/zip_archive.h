// A ZIP archive of the files of one folder (libzip), for the download of a
// split print: one entry per file, in name order, stored as they are (the
// receipts are compressed PDFs already).
#pragma once

#include <string>

namespace nrw::app::serve {

// Writes zip_path (which must not exist) with every regular file of dir
// under its own name. Raises nrw::Exception naming the archive or the file
// that failed; nothing is left at zip_path then. Returns the entries written.
int ZipFolder(const std::string& dir, const std::string& zip_path);

}  // namespace nrw::app::serve
