#include "app/plugin_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "nrw/exception.h"

namespace nrw::app {

PluginLoader::PluginLoader(const std::string& path) : path_(path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw Exception("Plug-in '" + path + "' not found");
  }
  if (!S_ISREG(st.st_mode)) {
    throw Exception("Plug-in '" + path + "' is not a file");
  }
  // A path without a slash would make dlopen search the library path.
  std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = ::dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    throw Exception("Plug-in '" + path + "' cannot be loaded: " +
                    (why ? why : "unknown error"));
  }
  imprimir_ = reinterpret_cast<ImprimirFn>(::dlsym(handle_, "Imprimir"));
  class_dll_ = reinterpret_cast<ClassDllFn>(::dlsym(handle_, "ClassDll"));
  if (imprimir_ == nullptr || class_dll_ == nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
    throw Exception("Plug-in '" + path +
                    "' is not a report module: it does not export Imprimir and ClassDll");
  }
}

PluginLoader::~PluginLoader() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

const TnrwBaseDllClass& PluginLoader::Class() const {
  const TnrwBaseDllClass* cls = class_dll_();
  if (cls == nullptr) {
    throw Exception("Plug-in '" + path_ + "' has no registered report class");
  }
  return *cls;
}

}  // namespace nrw::app
