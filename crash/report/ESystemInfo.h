// Facts about the machine, the user and the system for the report's header, read from Linux
// sources (/etc/os-release, uname, /proc, the passwd entry, getifaddrs, /etc/resolv.conf, statvfs,
// the locale) and from the screen layer. Every getter answers with a text ready for the report; a
// fact that cannot be read gives an empty text (or the stated fallback), never a failure.
// Any thread may call.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veldorin::crash {

std::string GetWindowsVersionName();   // the system's name, PRETTY_NAME of /etc/os-release
std::string GetWindowsBuildNumber();   // the kernel release
std::string GetServicePackStr();       // the kernel's build text, trimmed
std::string GetComputerNameStr();
std::string GetUserNameStr();          // the login name of the effective user
std::string GetRegisteredOwner();      // the user's full name (first field of the passwd GECOS)
std::string GetCompanyStr();           // no such fact on this system: empty
bool IsDebuggerPresentSafe();          // a tracer is attached

// "model name" of the first processor, trimmed; else vendor + " - " + family/model; else
// "Unknown processor". `cpuinfo` is the text of /proc/cpuinfo.
std::string ProcessorNameFrom(const std::string& cpuinfo);
std::string GetProcessorStr();

std::string GetTotalMemoryStr();  // "%d Mb" of MemTotal
std::string GetFreeMemoryStr();   // "%d Mb" of MemAvailable
// Gigabytes as "0.##" + " Gb", with a point.
std::string GigabytesStr(std::uint64_t bytes);
std::string GetTotalDiskStr();    // of the program's file system
std::string GetFreeDiskStr();
std::string GetSystemUpTimeStr();  // time since boot as elapsed-time text

std::string GetDisplayModeStr();  // "%d x %d, %d bit"; empty without a screen
std::string GetDisplayDPIStr();
// The display adapters of the DRM devices: "vendor device (driver name)" per card, joined by
// " - "; vendor and device named from pci.ids when it is there, else as hexadecimal ids.
std::string VideoCardsFrom(const std::string& drmFolder, const std::vector<std::string>& pciIdFiles);
std::string GetVideoCardStr();
// CUPS's default destination from its files: $LPDEST or $PRINTER, the user's then the system's
// lpoptions "Default", else printers.conf's <DefaultPrinter>; the driver is its MakeModel.
// {"", ""} without CUPS.
std::pair<std::string, std::string> CupsDefaultPrinter(const std::string& cupsFolder, const std::string& homeFolder);
std::string GetPrinterStr();      // default printer + " (driver " + driver + ")"

std::string GetLanguageStr();  // the locale's name ("pt_BR"), from the environment
std::string GetCharsetStr();   // the locale's character set ("UTF-8")

// One line per capability the process holds, the name padded, then " - ON" (effective) or " - OFF".
std::string PrivilegesFrom(std::uint64_t permitted, std::uint64_t effective);
std::string GetPrivilegesStr();

struct TNetworkAdapter {
  std::string Name;
  std::uint32_t Address = 0, Mask = 0, Gateway = 0;  // host byte order; 0 when none
  std::vector<std::uint32_t> Dns;
  bool Dhcp = false;
};
struct TNetworkFields {
  std::string IpAddress, Submask, Gateway, Dns1, Dns2, Dhcp;
};
// "192.168.001.010"; "000.000.000.000" for 0.
std::string PaddedIPv4(std::uint32_t address);
// Each field joins the values of all adapters with " - "; no adapters, empty fields.
TNetworkFields NetworkFieldsOf(const std::vector<TNetworkAdapter>& adapters);
// The IPv4 adapters other than loopback, with their default gateways (/proc/net/route) and the
// name servers of /etc/resolv.conf (or `resolvConf`).
std::vector<TNetworkAdapter> NetworkAdapters(const std::string& resolvConf = "/etc/resolv.conf");
TNetworkFields GetNetworkFields();

}  // namespace veldorin::crash
