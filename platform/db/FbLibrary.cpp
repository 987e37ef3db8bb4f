/*
 * Maps a connection's VendorLib setting to the path of a client library, then loads each path once
 * and keeps it in a process-wide map guarded by a mutex. The constructor opens the library and
 * takes the master and util interfaces from its entry point. A failed load throws EDatabaseError
 * and leaves nothing cached, so the next call tries again.
 */
#include "platform/db/FbLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/db/SQLConnection.h"
#include "platform/win/Paths.h"

namespace veldorin::db {
namespace {

constexpr const char* kSystemLibrary = "libfbclient.so.2";

bool IsDefaultVendorLib(const std::string& lib) {
  std::string lower;
  for (char c : lib) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Empty, or gds32.dll in any letter case, means the system library.
  return lower.empty() || lower == "gds32.dll";
}

// "C:\Firebird\GDS32.DLL" names a folder; the library there is the Linux client's file.
std::string LibraryPath(const std::string& vendor_lib) {
  if (IsDefaultVendorLib(vendor_lib)) return kSystemLibrary;
  size_t cut = vendor_lib.find_last_of("\\/");
  // With no separator the current folder "." is used; cut + 1 keeps the trailing separator.
  std::string folder = cut == std::string::npos ? "." : vendor_lib.substr(0, cut + 1);
  return (win::MapPath(folder) / kSystemLibrary).string();
}

}  // namespace

FbLibrary& FbLibrary::For(const std::string& vendor_lib) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<FbLibrary>> loaded;
  // The path is worked out before locking, so only the map lookup and the load are serialized.
  std::string path = LibraryPath(vendor_lib);
  std::lock_guard lock(mutex);
  auto& slot = loaded[path];
  // If the constructor throws, the slot stays empty, and the next call with this path loads again.
  if (!slot) slot.reset(new FbLibrary(path));
  return *slot;
}

FbLibrary::FbLibrary(std::string path) : path_(std::move(path)) {
  // RTLD_NOW resolves every symbol now, so a broken library fails here rather than on a later
  // call.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle_) {
    const char* why = dlerror();
    throw EDatabaseError("Não foi possível carregar a biblioteca cliente do banco de dados \"" +
                         path_ + "\": " + (why ? why : "motivo desconhecido"));
  }
  using GetMaster = Firebird::IMaster* (*)();
  // A library without this entry point is rejected even though it loaded.
  auto get_master = reinterpret_cast<GetMaster>(dlsym(handle_, "fb_get_master_interface"));
  if (!get_master)
    throw EDatabaseError("A biblioteca \"" + path_ + "\" não é a biblioteca cliente do Firebird");
  master_ = get_master();
  util_ = master_->getUtilInterface();
}

}  // namespace veldorin::db
