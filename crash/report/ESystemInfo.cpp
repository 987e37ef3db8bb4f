/*
 * Collects facts about the machine for a crash report, each as a display string: system and kernel
 * names, user, processor, memory, disk, uptime, screen, video cards, printer, locale, capabilities
 * and IPv4 network settings. The facts come from /proc, /etc, /sys, uname, the password database,
 * statvfs, getifaddrs and the environment, and a failed read gives an empty string rather than an
 * error. The parsing helpers take their text, folders or numbers as parameters, and the Get
 * functions pass them the system's own paths. For the network, NetworkAdapters gathers each IPv4
 * interface, adds its default gateway and the resolver's nameservers, and NetworkFieldsOf joins
 * the adapters column by column.
 */
#include "crash/report/ESystemInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <locale.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "crash/core/ECore.h"
#include "crash/core/EScreen.h"
#include "crash/report/EReportFiles.h"

namespace veldorin::crash {

namespace {

// The value of "key<sep>value" in line-oriented text; empty when absent.
std::string Field(const std::string& text, const std::string& key, char sep) {
  // The first line whose trimmed key matches wins, and only the first separator splits, so a value
  // may itself contain the separator.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(sep);
    if (at == std::string::npos || Trim(line.substr(0, at)) != key) continue;
    return Trim(line.substr(at + 1));
  }
  return "";
}

std::string Unquote(std::string v) {
  // Quotes come off only when both ends hold the same quote mark: "\"Ubuntu\"" becomes Ubuntu,
  // while a mismatched 'a" is left as it is. The size check stops a lone quote from counting as
  // both ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

bool OwnPasswd(passwd& pw, std::vector<char>& buffer) {
  // getpwuid_r stores pw's strings inside buffer, so the caller must keep buffer alive for as long
  // as it reads pw. An entry larger than 16384 bytes makes the call fail, and this returns false.
  buffer.resize(16384);
  passwd* result = nullptr;
  return getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr;
}

std::uint64_t MemInfoKb(const std::string& key) {
  // "MemTotal:   16318480 kB" gives "16318480 kB", and strtoull stops at the space, giving
  // 16318480. A missing key gives 0.
  return std::strtoull(Field(LoadTextFile("/proc/meminfo"), key, ':').c_str(), nullptr, 10);
}

std::string MegabytesOfKb(std::uint64_t kb) {
  // A zero (a missing or unparsable key) gives an empty string. For example, 16318480 kB / 1024 is
  // about 15936.02, which prints as "15936 Mb".
  if (kb == 0) return "";
  return std::to_string(std::llround(static_cast<double>(kb) / 1024.0)) + " Mb";
}

bool ProgramDisk(struct statvfs& st) {
  std::string folder = std::filesystem::path(GetApplicationFileName()).parent_path().string();
  // A bare program name has no parent folder, so the root file system is measured instead.
  if (folder.empty()) folder = "/";
  return ::statvfs(folder.c_str(), &st) == 0;
}

// The array index is the capability's bit number in the kernel's masks, so the order must not
// change. Bits past the end of the list are printed as cap_N.
constexpr const char* kCapabilityNames[] = {
    "cap_chown", "cap_dac_override", "cap_dac_read_search", "cap_fowner", "cap_fsetid", "cap_kill", "cap_setgid",
    "cap_setuid", "cap_setpcap", "cap_linux_immutable", "cap_net_bind_service", "cap_net_broadcast", "cap_net_admin",
    "cap_net_raw", "cap_ipc_lock", "cap_ipc_owner", "cap_sys_module", "cap_sys_rawio", "cap_sys_chroot",
    "cap_sys_ptrace", "cap_sys_pacct", "cap_sys_admin", "cap_sys_boot", "cap_sys_nice", "cap_sys_resource",
    "cap_sys_time", "cap_sys_tty_config", "cap_mknod", "cap_lease", "cap_audit_write", "cap_audit_control",
    "cap_setfcap", "cap_mac_override", "cap_mac_admin", "cap_syslog", "cap_wake_alarm", "cap_block_suspend",
    "cap_audit_read", "cap_perfmon", "cap_bpf", "cap_checkpoint_restore",
};
constexpr std::size_t kCapabilityWidth = 24;

}  // namespace

std::string GetWindowsVersionName() {
  const std::string release = LoadTextFile("/etc/os-release");
  std::string name = Unquote(Field(release, "PRETTY_NAME", '='));
  // Trim removes the joining space when NAME and VERSION are both missing, so the kernel's sysname
  // is then used.
  if (name.empty()) name = Trim(Unquote(Field(release, "NAME", '=')) + " " + Unquote(Field(release, "VERSION", '=')));
  if (name.empty()) {
    utsname u{};
    if (uname(&u) == 0) name = u.sysname;
  }
  return name;
}

std::string GetWindowsBuildNumber() {
  utsname u{};
  return uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::string GetServicePackStr() {
  utsname u{};
  return uname(&u) == 0 ? Trim(u.version) : std::string();
}

std::string GetComputerNameStr() {
  char name[256] = {};
  // One byte is held back and the array is zeroed, so a truncated host name still ends in a null.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string GetUserNameStr() {
  passwd pw{};
  std::vector<char> buffer;
  return OwnPasswd(pw, buffer) && pw.pw_name ? std::string(pw.pw_name) : std::string();
}

std::string GetRegisteredOwner() {
  passwd pw{};
  std::vector<char> buffer;
  if (!OwnPasswd(pw, buffer) || !pw.pw_gecos) return "";
  const std::string gecos = pw.pw_gecos;
  // Only the first comma-separated GECOS field, the full name, is kept.
  return Trim(gecos.substr(0, gecos.find(',')));
}

std::string GetCompanyStr() { return ""; }

bool IsDebuggerPresentSafe() {
  // An untraced process has TracerPid 0. A missing field also gives atoi("") == 0, so it reads as
  // no debugger.
  return std::atoi(Field(LoadTextFile("/proc/self/status"), "TracerPid", ':').c_str()) != 0;
}

std::string ProcessorNameFrom(const std::string& cpuinfo) {
  // Only the first processor's block, up to the first blank line, is read. Without a model name it
  // builds "vendor - Family F Model M" from that block.
  const std::string first = cpuinfo.substr(0, cpuinfo.find("\n\n"));
  if (auto model = Field(first, "model name", ':'); !model.empty()) return model;
  const std::string vendor = Field(first, "vendor_id", ':');
  if (!vendor.empty())
    return vendor + " - Family " + Field(first, "cpu family", ':') + " Model " + Field(first, "model", ':');
  return "Unknown processor";
}

std::string GetProcessorStr() { return ProcessorNameFrom(LoadTextFile("/proc/cpuinfo")); }

std::string GetTotalMemoryStr() { return MegabytesOfKb(MemInfoKb("MemTotal")); }
std::string GetFreeMemoryStr() { return MegabytesOfKb(MemInfoKb("MemAvailable")); }

std::string GigabytesStr(std::uint64_t bytes) {
  const double gb = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
  char text[64];
  // Rounds to two decimals, then drops trailing zeros and a trailing point. 3.5 GiB prints "3.50"
  // and becomes "3.5 Gb", and 2 GiB prints "2.00" and becomes "2 Gb". Zero-stripping stops at the
  // point, so "100.00" becomes "100" and not "1". A comma decimal separator from the C locale is
  // turned into '.'.
  std::snprintf(text, sizeof text, "%.2f", std::round(gb * 100.0) / 100.0);
  std::string s = text;
  // "0.##": no trailing zeros, no lone point; the point is always '.'.
  std::replace(s.begin(), s.end(), ',', '.');
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + " Gb";
}

std::string GetTotalDiskStr() {
  struct statvfs st{};
  // f_blocks counts the whole file system, while f_bavail below counts only the blocks free to
  // unprivileged users. Both are in fragment-size units.
  return ProgramDisk(st) ? GigabytesStr(static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize) : "";
}

std::string GetFreeDiskStr() {
  struct statvfs st{};
  return ProgramDisk(st) ? GigabytesStr(static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize) : "";
}

std::string GetSystemUpTimeStr() {
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return "";
  // CLOCK_BOOTTIME also counts time spent suspended. The elapsed time is passed in days, so 129600
  // s becomes 1.5.
  return FormatElapsedTime(static_cast<double>(ts.tv_sec) / 86400.0);
}

std::string GetDisplayModeStr() {
  const TScreenFacts s = PrimaryScreenFacts();
  if (s.Width <= 0 || s.Height <= 0) return "";
  return std::to_string(s.Width) + " x " + std::to_string(s.Height) + ", " + std::to_string(s.Depth) + " bit";
}

std::string GetDisplayDPIStr() {
  const TScreenFacts s = PrimaryScreenFacts();
  return s.DpiY > 0 ? std::to_string(s.DpiY) : "";
}

namespace {

std::string FirstLineOf(const std::string& file) {
  std::string text = LoadTextFile(file);
  text = text.substr(0, text.find('\n'));
  return Trim(text);
}

// "10de" from "0x10de".
std::string PciId(const std::string& text) {
  // pci.ids lists ids in lower case without a prefix, so sysfs's "0x10DE" form is turned into
  // "10de" to match it.
  std::string id = text.starts_with("0x") ? text.substr(2) : text;
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

// The vendor's and the device's names in pci.ids ("vvvv  Vendor", "\tdddd  Device").
std::pair<std::string, std::string> PciNames(const std::vector<std::string>& files, const std::string& vendor,
                                             const std::string& device) {
  // Files are tried in order. The first one that names the vendor is used even when it lacks the
  // device, and the device name then stays empty.
  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) continue;
    std::string line, vendorName, deviceName;
    bool inVendor = false;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A line at column 0 is a vendor ("vvvv  Name"), so once the matching vendor's block has
      // begun, the next one ends the search. Lines with two tabs (subsystems) are skipped by the
      // check below.
      if (line[0] != '\t') {
        if (inVendor) break;
        inVendor = line.compare(0, 4, vendor) == 0 && line.size() > 6;
        if (inVendor) vendorName = Trim(line.substr(4));
      } else if (inVendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, device) == 0) {
        deviceName = Trim(line.substr(5));
        break;
      }
    }
    if (!vendorName.empty()) return {vendorName, deviceName};
  }
  return {};
}

// The value of a "Default NAME" line of an lpoptions file.
std::string LpoptionsDefault(const std::string& file) {
  std::istringstream in(LoadTextFile(file));
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.rfind("Default ", 0) == 0) {
      std::string name = Trim(line.substr(8));
      // "Default queue/instance option=x" yields "queue": the name stops at the first space or
      // '/'.
      return name.substr(0, name.find_first_of(" /"));
    }
  }
  return "";
}

}  // namespace

std::string VideoCardsFrom(const std::string& drmFolder, const std::vector<std::string>& pciIdFiles) {
  std::vector<std::string> cards;
  std::error_code ec;
  // The error_code form makes a missing folder yield no entries instead of throwing. The sort is
  // textual, so card10 comes before card2.
  for (const auto& entry : std::filesystem::directory_iterator(drmFolder, ec)) {
    const std::string name = entry.path().filename().string();
    // "card0" is a device; "card0-HDMI-A-1" one of its outputs.
    if (name.starts_with("card") && name.find('-') == std::string::npos) cards.push_back(name);
  }
  std::sort(cards.begin(), cards.end());
  std::string out;
  for (const std::string& card : cards) {
    const std::string device = drmFolder + "/" + card + "/device";
    const std::string vendorId = PciId(FirstLineOf(device + "/vendor"));
    const std::string deviceId = PciId(FirstLineOf(device + "/device"));
    // A card without a vendor file is skipped. A card missing from pci.ids shows its ids as
    // "VVVV:DDDD".
    if (vendorId.empty()) continue;
    auto [vendorName, deviceName] = PciNames(pciIdFiles, vendorId, deviceId);
    std::string text = vendorName.empty() ? UpperCaseAscii(vendorId) + ":" + UpperCaseAscii(deviceId)
                                          : vendorName + (deviceName.empty() ? "" : " " + deviceName);
    std::error_code linkError;
    const auto driver = std::filesystem::read_symlink(device + "/driver", linkError);
    // The driver's name is the last part of the device's driver symlink target. Without the link,
    // no driver is shown.
    if (!linkError) text += " (driver " + driver.filename().string() + ")";
    if (!out.empty()) out += " - ";
    out += text;
  }
  return out;
}

std::string GetVideoCardStr() {
  return VideoCardsFrom("/sys/class/drm", {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"});
}

std::pair<std::string, std::string> CupsDefaultPrinter(const std::string& cupsFolder, const std::string& homeFolder) {
  // The default printer is taken from, in order: LPDEST, PRINTER, the user's lpoptions, the system
  // lpoptions, and finally the <DefaultPrinter> section of printers.conf.
  if (!DirectoryExistsStr(cupsFolder)) return {};
  std::string name;
  for (const char* var : {"LPDEST", "PRINTER"})
    if (const char* v = std::getenv(var); v && *v && name.empty()) name = v;
  if (name.empty() && !homeFolder.empty()) name = LpoptionsDefault(homeFolder + "/.cups/lpoptions");
  if (name.empty()) name = LpoptionsDefault(cupsFolder + "/lpoptions");
  std::istringstream conf(LoadTextFile(cupsFolder + "/printers.conf"));
  std::string driver, current;
  for (std::string line; std::getline(conf, line);) {
    line = Trim(line);
    // Each section header sets current, so a MakeModel line is used only inside the section of the
    // chosen printer. A name that no section matches leaves the driver empty.
    if (line.starts_with("<DefaultPrinter ") || line.starts_with("<Printer ")) {
      current = Trim(line.substr(line.find(' ') + 1));
      if (!current.empty() && current.back() == '>') current.pop_back();
      if (name.empty() && line.starts_with("<DefaultPrinter ")) name = current;
    } else if (line.starts_with("MakeModel ") && current == name && !name.empty()) {
      driver = Trim(line.substr(10));
    }
  }
  return {name, driver};
}

std::string GetPrinterStr() {
  // The CUPS files are read only when DefaultPrinterFacts gives no name.
  auto [name, driver] = DefaultPrinterFacts();
  if (name.empty()) {
    const char* home = std::getenv("HOME");
    std::tie(name, driver) = CupsDefaultPrinter("/etc/cups", home ? home : "");
  }
  if (name.empty()) return "";
  return name + " (driver " + driver + ")";
}

std::string GetLanguageStr() {
  std::string name;
  // The variables are checked in POSIX order, and the first non-empty one wins. "de_DE.UTF-8@euro"
  // is cut to "de_DE", and with none set the result is empty.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) {
      name = v;
      break;
    }
  name = name.substr(0, name.find_first_of(".@"));
  return name;
}

std::string GetCharsetStr() {
  // newlocale reads the environment's locale without changing the process's locale. The codeset
  // string belongs to that locale object, so it is copied into a std::string before freelocale.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (!locale) return "";
  const std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

std::string PrivilegesFrom(std::uint64_t permitted, std::uint64_t effective) {
  std::string out;
  // Each permitted bit gives one CRLF-separated line. For example, permitted 0x3000 with effective
  // 0x1000 gives cap_net_admin - ON and cap_net_raw - OFF. Empty masks give an empty string.
  for (unsigned bit = 0; bit < 64; ++bit) {
    if (!(permitted >> bit & 1)) continue;
    const std::string name = bit < std::size(kCapabilityNames) ? kCapabilityNames[bit] : "cap_" + std::to_string(bit);
    if (!out.empty()) out += "\r\n";
    out += PadRight(name, kCapabilityWidth) + ((effective >> bit & 1) ? " - ON" : " - OFF");
  }
  return out;
}

std::string GetPrivilegesStr() {
  const std::string status = LoadTextFile("/proc/self/status");
  // The status file gives CapPrm and CapEff as hexadecimal masks. A missing field parses as 0.
  return PrivilegesFrom(std::strtoull(Field(status, "CapPrm", ':').c_str(), nullptr, 16),
                        std::strtoull(Field(status, "CapEff", ':').c_str(), nullptr, 16));
}

std::string PaddedIPv4(std::uint32_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", address >> 24 & 255, address >> 16 & 255, address >> 8 & 255,
                address & 255);
  return text;
}

TNetworkFields NetworkFieldsOf(const std::vector<TNetworkAdapter>& adapters) {
  TNetworkFields f;
  bool first = true;
  for (const auto& a : adapters) {
    // From the second adapter on, every field gets the " - " separator, so the six fields stay
    // aligned adapter by adapter. A missing nameserver prints as 000.000.000.000.
    auto add = [&](std::string& field, const std::string& value) {
      if (!first) field += " - ";
      field += value;
    };
    add(f.IpAddress, PaddedIPv4(a.Address));
    add(f.Submask, PaddedIPv4(a.Mask));
    add(f.Gateway, PaddedIPv4(a.Gateway));
    add(f.Dns1, PaddedIPv4(a.Dns.size() > 0 ? a.Dns[0] : 0));
    add(f.Dns2, PaddedIPv4(a.Dns.size() > 1 ? a.Dns[1] : 0));
    add(f.Dhcp, PadRight(a.Dhcp ? "ON" : "OFF", 16));
    first = false;
  }
  return f;
}

std::vector<TNetworkAdapter> NetworkAdapters(const std::string& resolvConf) {
  std::vector<TNetworkAdapter> adapters;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // Only non-loopback IPv4 addresses are kept. An interface with several IPv4 addresses gives
    // several entries with the same name.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    TNetworkAdapter a;
    a.Name = i->ifa_name ? i->ifa_name : "";
    a.Address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if (i->ifa_netmask) a.Mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    adapters.push_back(a);
  }
  freeifaddrs(list);
  // Default routes: "Iface Destination Gateway ..." in hexadecimal, network byte order.
  std::istringstream routes(LoadTextFile("/proc/net/route"));
  std::string row;
  // The first row is the column header.
  std::getline(routes, row);
  while (std::getline(routes, row)) {
    std::istringstream cols(row);
    std::string iface, destination, gateway;
    // Only default routes (destination 0) count, and the first one per interface is kept. The
    // gateway is printed as the 32-bit value in memory, so on a little-endian host "0100A8C0"
    // parses to 0x0100A8C0, and ntohl turns it into 0xC0A80001.
    if (!(cols >> iface >> destination >> gateway) || destination != "00000000") continue;
    for (auto& a : adapters)
      if (a.Name == iface && a.Gateway == 0) a.Gateway = ntohl(static_cast<std::uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16)));
  }
  std::vector<std::uint32_t> dns;
  std::istringstream conf(LoadTextFile(resolvConf));
  while (std::getline(conf, row)) {
    std::istringstream cols(row);
    std::string key, value;
    in_addr addr{};
    // IPv6 nameservers fail inet_pton and are skipped. The one list found is given to every
    // adapter.
    if (cols >> key >> value && key == "nameserver" && inet_pton(AF_INET, value.c_str(), &addr) == 1)
      dns.push_back(ntohl(addr.s_addr));
  }
  for (auto& a : adapters) {
    a.Dns = dns;
    const std::string index = std::to_string(if_nametoindex(a.Name.c_str()));
    std::error_code ec;
    // DHCP is judged by a lease file existing: the systemd-networkd lease named by the interface
    // index, or dhclient's lease named by the interface name.
    a.Dhcp = std::filesystem::exists("/run/systemd/netif/leases/" + index, ec) ||
             std::filesystem::exists("/var/lib/dhcp/dhclient." + a.Name + ".leases", ec);
  }
  return adapters;
}

TNetworkFields GetNetworkFields() { return NetworkFieldsOf(NetworkAdapters()); }

}  // namespace veldorin::crash
