// The options stream of the reporter's default options, written in the stream's current layout
// (little-endian numbers; strings as a u32 byte count and bytes XOR-ed with the scrambling byte,
// a final CR LF dropped). It stands in for the options unit's own SaveToStream of default options,
// which the build tool can call instead once that unit is part of the build.
#include "tools/DefaultOptionsStream.h"

#include <array>
#include <string_view>

namespace veldorin::tools {
namespace {

// Every string byte is XOR-ed with this value, and XOR-ing again with the same byte gives the
// original back.
constexpr std::uint8_t kScrambleByte = 0xA7;

// The position in the array is the text's index. More than 158 initializers fail to compile; fewer
// leave empty views that are written as empty strings. Entries 4 and 146 keep their inner CR LF,
// because only a final one is dropped.
constexpr std::array<std::string_view, 158> kDefaultTexts = {
    "Information.",  // 0
    "Question.",  // 1
    "Error.",  // 2
    "Error occurred",  // 3
    "An error has occurred during program execution.\r\nPlease read the following information for further details.",  // 4
    "General",  // 5
    "General Information",  // 6
    "Call Stack",  // 7
    "Call Stack Information",  // 8
    "Modules",  // 9
    "Modules Information",  // 10
    "Processes",  // 11
    "Processes Information",  // 12
    "Assembler",  // 13
    "Assembler Information",  // 14
    "CPU",  // 15
    "CPU Information",  // 16
    "&OK",  // 17
    "&Terminate",  // 18
    "&Restart",  // 19
    "&Details",  // 20
    "&Help",  // 21
    "&Send this error via Internet",  // 22
    "&Attach a Screenshot image",  // 23
    "&Copy to Clipboard",  // 24
    "Go to the Support Page",  // 25
    "The application has encountered a problem. We are sorry for the inconvenience.",  // 26
    "Restart application.",  // 27
    "Terminate application.",  // 28
    "Please tell us about this problem.",  // 29
    "We have created an error report that you can send to us. We will treat this report as confidential and anonymous.",  // 30
    "To see what data the error report contains,",  // 31
    "click here.",  // 32
    "What were you doing when the problem happened (optional)?",  // 33
    "Email address (optional):",  // 34
    "&Send Error Report",  // 35
    "&Don't Send",  // 36
    "Application",  // 37
    "Start Date",  // 38
    "Name/Description",  // 39
    "Version Number",  // 40
    "Parameters",  // 41
    "Compilation Date",  // 42
    "Up Time",  // 43
    "Exception",  // 44
    "Date",  // 45
    "Address",  // 46
    "Module Name",  // 47
    "Module Version",  // 48
    "Type",  // 49
    "Message",  // 50
    "ID",  // 51
    "Count",  // 52
    "Status",  // 53
    "Note",  // 54
    "User",  // 55
    "ID",  // 56
    "Name",  // 57
    "Email",  // 58
    "Company",  // 59
    "Privileges",  // 60
    "Active Controls",  // 61
    "Form Class",  // 62
    "Form Text",  // 63
    "Control Class",  // 64
    "Control Text",  // 65
    "Computer",  // 66
    "Name",  // 67
    "Total Memory",  // 68
    "Free Memory",  // 69
    "Total Disk",  // 70
    "Free Disk",  // 71
    "System Up Time",  // 72
    "Processor",  // 73
    "Display Mode",  // 74
    "Display DPI",  // 75
    "Video Card",  // 76
    "Printer",  // 77
    "Operating System",  // 78
    "Type",  // 79
    "Build #",  // 80
    "Update",  // 81
    "Language",  // 82
    "Charset",  // 83
    "Network",  // 84
    "IP Address",  // 85
    "Submask",  // 86
    "Gateway",  // 87
    "DNS 1",  // 88
    "DNS 2",  // 89
    "DHCP",  // 90
    "Custom Information",  // 91
    "Address",  // 92
    "Module",  // 93
    "Unit",  // 94
    "Class",  // 95
    "Procedure/Method",  // 96
    "Line",  // 97
    "Main",  // 98
    "Exception Thread",  // 99
    "Running Thread",  // 100
    "Calling Thread",  // 101
    "ID",  // 102
    "Priority",  // 103
    "Class",  // 104
    "Memory Leak",  // 105
    "Data",  // 106
    "Type",  // 107
    "Total size",  // 108
    "Count",  // 109
    "Send.",  // 110
    "Message",  // 111
    "Resolving DNS...",  // 112
    "Login...",  // 113
    "Connecting with server...",  // 114
    "Connected with server.",  // 115
    "Sending message...",  // 116
    "Message sent.",  // 117
    "Select project...",  // 118
    "Searching...",  // 119
    "Modifying...",  // 120
    "Disconnecting...",  // 121
    "Disconnected.",  // 122
    "Request",  // 123
    "Please describe the steps to reproduce the error:",  // 124
    "&OK",  // 125
    "Handle",  // 126
    "Name",  // 127
    "Description",  // 128
    "Version",  // 129
    "Size",  // 130
    "Modified",  // 131
    "Path",  // 132
    "ID",  // 133
    "Name",  // 134
    "Description",  // 135
    "Version",  // 136
    "Memory",  // 137
    "Priority",  // 138
    "Threads",  // 139
    "Path",  // 140
    "Registers",  // 141
    "Stack",  // 142
    "Memory Dump",  // 143
    "The message was sent successfully.",  // 144
    "Sorry, sending the message didn't work.",  // 145
    "These BUG is just closed.\r\nContact the program support to obtain an update.",  // 146
    "Unknown error.",  // 147
    "Invalid login request.",  // 148
    "Invalid search request.",  // 149
    "Invalid selection request.",  // 150
    "Invalid insert request.",  // 151
    "Invalid modify request.",  // 152
    "",  // 153
    "Multi Free memory leak.",  // 154
    "Memory Overrun leak.",  // 155
    "The application seems to be frozen.",  // 156
    "Invalid email.",  // 157
};

// Bytes are only ever appended, so the stream's field order is exactly the order of the calls.
class TStreamWriter {
 public:
  std::vector<std::uint8_t> bytes;
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U16(std::uint16_t v) { Le(v, 2); }
  void U32(std::uint32_t v) { Le(v, 4); }
  // For example, Str("ID") gives 02 00 00 00 EE E3, and an empty string gives four zero bytes.
  void Str(std::string_view s) {
    // The count is taken after the drop, so "a\r\n" is written with a count of 1.
    if (s.ends_with("\r\n")) s.remove_suffix(2);
    U32(static_cast<std::uint32_t>(s.size()));
    for (char c : s) bytes.push_back(static_cast<std::uint8_t>(c) ^ kScrambleByte);
  }

 private:
  // Writes the low byte first: 60 with n=4 gives 3C 00 00 00, and U16(8080) gives 90 1F.
  void Le(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
};

}  // namespace

// Fields carry no tags or lengths apart from string counts, so one missing or extra write, or a
// wrong width such as U8 for U16, shifts every field after it.
std::vector<std::uint8_t> DefaultOptionsStream() {
  TStreamWriter w;
  // switch 1, filters switch, log switches, log-attachment switch, save-log switch, initial tab
  w.U8(0); w.U8(1); w.U8(0x30); w.U8(0); w.U8(1); w.U8(0);
  // A one-byte switch followed by a 32-bit number of seconds.
  w.U8(0); w.U32(60);  // freeze detection off, 60 s
  // One scrambled string, then three more strings around a 16-bit number; each empty string still
  // takes its four count bytes.
  w.Str("bugreport@veldorin.invalid"); w.Str(""); w.U16(25); w.Str(""); w.Str("");
  w.U8(2); w.U32(32); w.U32(3);  // final action, log report limit, terminate threshold
  w.Str(""); w.Str("");          // mail recipients, subject
  w.U8(0);                       // no mail delivery
  // Six bytes of 0xFF, one per report field group.
  for (int i = 0; i < 6; ++i) w.U8(0xFF);  // every report field
  w.Str("");                               // log file path
  w.U8(0); w.Str(""); w.Str(""); w.Str(""); w.U32(0); w.Str("");  // no web delivery
  // These values are written as they are; their widths (16, 16, 32 bits, then a string) matter as
  // much as the values.
  w.U16(0x51); w.U16(399); w.U32(0); w.Str("");
  // The template is stored scrambled like every other string, with its <%HTML_TAG%> placeholder
  // left in the text.
  w.Str("<html><head><title>Error</title></head><body><%HTML_TAG%></body></html>");
  // Mixed widths: 8, 16, 8, 8, 32 and 32 bits, in this order.
  w.U8(15); w.U16(0x58); w.U8(30); w.U8(2); w.U32(10); w.U32(1);
  w.U8(1); w.U8(2);                           // general switches, report switch
  w.Str(""); w.Str(""); w.Str(""); w.U16(8080);  // proxy
  for (int i = 0; i < 7; ++i) w.Str("");       // tracker strings, cookie, zip password
  w.U32(0);                                    // no exception filters
  w.Str("");                                   // mail body
  // The texts follow the fixed fields, each as a counted, scrambled string in index order.
  for (auto text : kDefaultTexts) w.Str(text);
  // The language name is the stream's last field.
  w.Str("English");
  // The result is the whole stream, with no header or trailing length added.
  return w.bytes;
}

}  // namespace veldorin::tools
