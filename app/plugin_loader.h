// PluginLoader: a report module loaded with dlopen, owning the handle.
//
// Resolves the two exports a report module must have (Imprimir and
// ClassDll). A file that is missing, is not a shared library, or lacks an
// export raises nrw::Exception naming the file and what was wrong. The
// library is closed when the loader is destroyed; nothing obtained from it
// may outlive the loader.
#pragma once

#include <string>

#include "nrw/base_dll.h"

namespace nrw::app {

class PluginLoader {
 public:
  explicit PluginLoader(const std::string& path);
  ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  const std::string& Path() const { return path_; }
  ImprimirFn Imprimir() const { return imprimir_; }
  // The registered class; raises when the module has none.
  const TnrwBaseDllClass& Class() const;

 private:
  std::string path_;
  void* handle_ = nullptr;
  ImprimirFn imprimir_ = nullptr;
  ClassDllFn class_dll_ = nullptr;
};

// Called in a catch block around the plug-in's Imprimir: rethrows a
// standard exception as it is, and anything else the module throws as an
// Exception naming the plug-in, so that it ends as a message, not an abort.
[[noreturn]] void RethrowAsMessage(const PluginLoader& plugin);

}  // namespace nrw::app
