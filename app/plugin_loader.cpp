/*
 * Opens a report module in stages, so that a bad file ends as a message naming the path. The
 * file's headers are first checked with plain reads, because dlopen maps the file and runs its
 * initialisers. Then the library is opened, its two exports are looked up and each must prove to
 * be a function. A loader whose constructor returned therefore holds both entry points, which
 * Class relies on. RethrowAsMessage stands apart: it sorts an exception the caller is already
 * handling.
 */
#include "app/plugin_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::app {
namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#else
constexpr int kMachine = -1;  // not checked
#endif

// Reads size bytes at offset; false when the file is shorter.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    // pread may return fewer bytes than asked for, so the loop carries on from where it stopped.
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The checks dlopen does not make before it maps the file: a truncated
// library would be mapped past its end and fault (SIGBUS) on first touch.
void CheckSharedObject(const std::string& path, uint64_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(Tr("Plug-in '%1' cannot be read: %2", path, std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  ElfW(Ehdr) eh{};
  if (!ReadAt(fd, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    throw Exception(Tr("Plug-in '%1' is not a shared library (no ELF header)", path));
  // e_ident has the same layout in both ELF classes, so the class is settled before the fields
  // whose place depends on it.
  if (eh.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      (kMachine >= 0 && eh.e_machine != kMachine))
    throw Exception(Tr("Plug-in '%1' is built for another kind of machine", path));
  if (eh.e_type != ET_DYN) throw Exception(Tr("Plug-in '%1' is not a shared library", path));
  if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0)
    throw Exception(Tr("Plug-in '%1' is damaged: it has no program headers", path));

  auto truncated = [&](uint64_t needed) {
    return Exception(
        Tr("Plug-in '%1' is truncated: %2 bytes where %3 are needed", path, size, needed));
  };
  // With e_phoff 64 and 11 headers of 56 bytes the table ends at 680, so a file of 600 bytes is
  // refused.
  const uint64_t ph_end = eh.e_phoff + uint64_t{eh.e_phnum} * eh.e_phentsize;
  if (ph_end > size) throw truncated(ph_end);
  if (eh.e_shoff != 0) {
    // Widened before multiplying: two 16-bit fields would multiply as int, which 65535 * 65535
    // overflows.
    const uint64_t sh_end = eh.e_shoff + uint64_t{eh.e_shnum} * eh.e_shentsize;
    if (sh_end > size) throw truncated(sh_end);
  }
  std::vector<ElfW(Phdr)> ph(eh.e_phnum);
  if (!ReadAt(fd, eh.e_phoff, ph.data(), ph.size() * sizeof(ElfW(Phdr)))) throw truncated(ph_end);
  for (const ElfW(Phdr)& p : ph) {
    if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC) continue;
    // p_filesz, not p_memsz: zero-filled memory takes no room in the file. The sum can wrap:
    // offset 2^64 - 16 plus 32 gives 16, which only the comparison with p_offset catches.
    const uint64_t end = p.p_offset + p.p_filesz;
    if (end < p.p_offset || end > size) throw truncated(end);
  }
}

// True when addr is the start of a function symbol of the library.
bool IsFunction(void* addr) {
  Dl_info info{};
  void* entry = nullptr;
  // dladdr1 finds the symbol covering addr, so dli_saddr must equal addr to rule out an address
  // inside a function.
  if (::dladdr1(addr, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return false;
  const auto* sym = static_cast<const ElfW(Sym)*>(entry);
  const int type = ELF64_ST_TYPE(sym->st_info);
  return (type == STT_FUNC || type == STT_GNU_IFUNC) && info.dli_saddr == addr;
}

}  // namespace

PluginLoader::PluginLoader(const std::string& path) : path_(path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw Exception(Tr("Plug-in '%1' not found", path));
  }
  // Tested before the open, which would block on a FIFO without a writer.
  if (!S_ISREG(st.st_mode)) {
    throw Exception(Tr("Plug-in '%1' is not a file", path));
  }
  CheckSharedObject(path, static_cast<uint64_t>(st.st_size));
  // A path without a slash would make dlopen search the library path.
  std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here instead of in the middle of a print.
  handle_ = ::dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    throw Exception(Tr("Plug-in '%1' cannot be loaded: %2", path,
                       why ? std::string(why) : Tr("unknown error")));
  }
  void* imprimir = ::dlsym(handle_, "Imprimir");
  void* class_dll = ::dlsym(handle_, "ClassDll");
  const char* problem = nullptr;
  if (imprimir == nullptr || class_dll == nullptr)
    problem = N_("it does not export Imprimir and ClassDll");
  else if (!IsFunction(imprimir) || !IsFunction(class_dll))
    problem = N_("its Imprimir and ClassDll are not both functions");
  // The destructor does not run when the constructor throws, so the handle is closed here.
  if (problem != nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
    throw Exception(Tr("Plug-in '%1' is not a report module: %2", path, Tr(problem)));
  }
  imprimir_ = reinterpret_cast<ImprimirFn>(imprimir);
  class_dll_ = reinterpret_cast<ClassDllFn>(class_dll);
}

// PrintChecked declares its loader before the report, so the report is destroyed while the module
// is still open.
PluginLoader::~PluginLoader() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

const TnrwBaseDllClass& PluginLoader::Class() const {
  const TnrwBaseDllClass* cls = class_dll_();
  if (cls == nullptr) {
    throw Exception(Tr("Plug-in '%1' has no registered report class", path_));
  }
  return *cls;
}

void RethrowAsMessage(const PluginLoader& plugin) {
  try {
    // Needs an exception in flight: outside a handler, this throw would call std::terminate.
    throw;
  } catch (const std::exception&) {
    throw;
  } catch (...) {
    throw Exception(Tr("Plug-in '%1' ended the print with an exception that is not a standard one",
                       plugin.Path()));
  }
}

}  // namespace nrw::app
