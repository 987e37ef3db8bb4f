// The Firebird client library, loaded at run time (dlopen) and kept for the life of the
// process: the system's one, or the copy in the folder that a connection's VendorLib names.
// Internal to platform/db.
#pragma once
#include <firebird/Interface.h>

#include <string>

namespace veldorin::db {

class FbLibrary final {
 public:
  // The library for a connection's VendorLib ("gds32.dll" means the system's); raises
  // EDatabaseError naming the path when it cannot be loaded.
  static FbLibrary& For(const std::string& vendor_lib);

  Firebird::IMaster* Master() const { return master_; }
  Firebird::IUtil* Util() const { return util_; }
  const std::string& Path() const { return path_; }

 private:
  explicit FbLibrary(std::string path);
  std::string path_;
  void* handle_ = nullptr;  // never closed: the engine keeps threads until exit
  Firebird::IMaster* master_ = nullptr;
  Firebird::IUtil* util_ = nullptr;
};

}  // namespace veldorin::db
