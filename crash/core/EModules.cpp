/*
 * Turns the dynamic loader's module list into records of a page-rounded start, a size and a path,
 * and rebuilds that list on every look-up by name, handle or address. The program is the list's
 * first entry. The module holding this code is found once, by the address of one of its own
 * functions. A stack walk tells whether the dynamic linker's executable segments are on the
 * calling stack, and /proc/self/maps leads to a file that still holds a module's mapped image.
 */
#include "crash/core/EModules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "crash/core/ECore.h"

namespace veldorin::crash {

namespace {

// Called by dl_iterate_phdr once per module; spans its PT_LOAD segments from the lowest start,
// rounded down to 4096 bytes, to the highest end, so a first segment at 0x7f0000001234 gives the
// handle 0x7f0000001000. Returning 0 lets the iteration continue.
int Collect(dl_phdr_info* info, size_t, void* data) {
  auto& modules = *static_cast<std::vector<TModuleFacts>*>(data);
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    low = std::min(low, start & ~std::uintptr_t{0xFFF});
    high = std::max(high, start + ph.p_memsz);
  }
  // A module with no loadable segment leaves high at 0 and is skipped.
  if (high == 0) return 0;
  TModuleFacts facts;
  facts.Handle = low;
  facts.Size = high - low;
  facts.FileName = info->dlpi_name ? info->dlpi_name : "";
  // The main program has an empty name; the vDSO has no file.
  if (facts.FileName.empty() && modules.empty()) facts.FileName = GetApplicationFileName();
  modules.push_back(std::move(facts));
  return 0;
}

}  // namespace

std::vector<TModuleFacts> LoadedModules() {
  std::vector<TModuleFacts> modules;
  dl_iterate_phdr(Collect, &modules);
  return modules;
}

ModuleHandle GetModuleHandleOf(const std::string& name) {
  if (name.empty()) return 0;
  // Both the full path and the base name are compared, so "libx.so" finds "/usr/lib/libx.so"; the
  // first match in loader order wins, and entries without a name never match.
  const std::string base = std::filesystem::path(name).filename().string();
  for (const TModuleFacts& m : LoadedModules()) {
    if (m.FileName.empty()) continue;
    if (m.FileName == name || std::filesystem::path(m.FileName).filename().string() == base)
      return m.Handle;
  }
  return 0;
}

std::string GetModuleFileNameStr(ModuleHandle handle) {
  if (handle == 0) return "";
  for (const TModuleFacts& m : LoadedModules())
    if (m.Handle == handle) return m.FileName;
  return "";
}

// A module listed without a file name, such as the vDSO, counts as invalid because its name reads
// empty.
bool IsValidModule(ModuleHandle handle) { return !GetModuleFileNameStr(handle).empty(); }

ModuleHandle ModuleOfAddress(const void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  for (const TModuleFacts& m : LoadedModules())
    if (a >= m.Handle && a - m.Handle < m.Size) return m.Handle;
  return 0;
}

ModuleHandle CurrentModuleHandle() {
  // A module never moves while its code runs, so one look-up serves every later call.
  static const ModuleHandle handle =
      ModuleOfAddress(reinterpret_cast<const void*>(&CurrentModuleHandle));
  return handle;
}

namespace {

struct TCodeRange {
  std::uintptr_t Low = 0, High = 0;
};

// The executable segments of the dynamic linker (the program's interpreter).
TCodeRange DynamicLinkerCode() {
  static const TCodeRange range = [] {
    TCodeRange r;
    // AT_BASE is 0 when the program has no interpreter; the range then stays empty.
    const std::uintptr_t base = ::getauxval(AT_BASE);
    if (base == 0) return r;
    struct TSearch {
      std::uintptr_t Base;
      TCodeRange* Range;
    } search{base, &r};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
          auto* s = static_cast<TSearch*>(data);
          // Only the entry loaded at AT_BASE counts; its executable PT_LOAD segments merge into
          // one span, and returning 1 ends the iteration there.
          if (info->dlpi_addr != s->Base) return 0;
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& h = info->dlpi_phdr[i];
            if (h.p_type != PT_LOAD || (h.p_flags & PF_X) == 0) continue;
            const std::uintptr_t low = info->dlpi_addr + h.p_vaddr, high = low + h.p_memsz;
            if (s->Range->Low == 0 || low < s->Range->Low) s->Range->Low = low;
            if (high > s->Range->High) s->Range->High = high;
          }
          return 1;
        },
        &search);
    return r;
  }();
  return range;
}

}  // namespace

bool CalledFromDynamicLinker() {
  struct TWalk {
    TCodeRange Linker;
    bool Found = false;
  } walk{DynamicLinkerCode()};
  if (walk.Linker.Low == 0) return false;
  _Unwind_Backtrace(
      [](_Unwind_Context* context, void* data) {
        auto* w = static_cast<TWalk*>(data);
        const std::uintptr_t ip = _Unwind_GetIP(context);
        // The walk stops at the first frame whose instruction pointer lies in the linker's code;
        // otherwise it runs to the end of the stack and Found stays false.
        if (ip >= w->Linker.Low && ip < w->Linker.High) {
          w->Found = true;
          return _URC_END_OF_STACK;
        }
        return _URC_NO_REASON;
      },
      &walk);
  return walk.Found;
}

namespace {

// The mapping that starts at an address, as /proc/self/maps lists it.
struct TMapping {
  std::string Range;  // "start-end", as map_files names it
  unsigned Major = 0, Minor = 0;
  unsigned long long Inode = 0;
};

// Takes the first maps line that starts exactly at the address, skipping lines that do not yield
// all seven fields. Inode 0 means no file backs the mapping, so none is returned, as for an
// unreadable maps file.
std::optional<TMapping> MappingAt(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0, offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s %llx %x:%x %llu", &start, &end, perms, &offset, &major, &minor,
                    &inode) != 7)
      continue;
    if (start != address) continue;
    if (inode == 0) return std::nullopt;
    return TMapping{line.substr(0, line.find(' ')), major, minor, inode};
  }
  return std::nullopt;
}

bool HoldsImage(const std::string& file, const TMapping& image) {
  struct stat st{};
  // stat follows a /proc link to its target; a match needs the mapping's device numbers and inode.
  return ::stat(file.c_str(), &st) == 0 && major(st.st_dev) == image.Major && minor(st.st_dev) == image.Minor &&
         st.st_ino == image.Inode;
}

}  // namespace

std::string LoadedImageFile(ModuleHandle handle, const std::string& fileName) {
  const std::optional<TMapping> image = MappingAt(handle);
  // Tried in order: the given name, the program's /proc/self/exe link, then the map_files entry,
  // which must also pass a read-access check.
  if (!image || HoldsImage(fileName, *image)) return fileName;
  if (handle == ProgramModuleHandle() && HoldsImage("/proc/self/exe", *image)) return "/proc/self/exe";
  const std::string mapped = "/proc/self/map_files/" + image->Range;
  return HoldsImage(mapped, *image) && ::access(mapped.c_str(), R_OK) == 0 ? mapped : std::string();
}

ModuleHandle ProgramModuleHandle() {
  const auto modules = LoadedModules();
  // An empty loader list gives 0.
  return modules.empty() ? 0 : modules.front().Handle;
}

}  // namespace veldorin::crash
