/*
 * Builds a fixed crash scene for the report tests and hands it to the builder as a TReportSources.
 * The constructor fills three memory regions keyed by base address (code, data, stack), two
 * modules, call-stack entries for three threads and two processes. Tests may change the public
 * members (Memory, CallStack, Options, WithContext, ActiveControlsShown) after construction and
 * before calling Sources(). Sources() copies header values and addresses and passes pointers and
 * callbacks that capture this fixture or its Options, so the fixture must outlive every
 * TReportSources it returns.
 */
#include "tests/crash/report/log/ReportFixture.h"

#include <cstring>

namespace veldorin::crash::test {
namespace {

// push rbp; mov rbp,rsp; sub rsp,0x10; mov [rbp-4],edi; mov edi,0x402000; lea rax,[rip+0xfe9];
// xor eax,eax; mov dword [rax],1 (the fault); call 0x401100; leave; ret
const std::string kCode(
    "\x55\x48\x89\xe5\x48\x83\xec\x10\x89\x7d\xfc\xbf\x00\x20\x40\x00\x48\x8d\x05\xe9\x0f\x00\x00\x31\xc0"
    "\xc7\x00\x01\x00\x00\x00\xe8\xdc\x00\x00\x00\xc9\xc3",
    38);

// Creates the record, gives its ownership to the list, and returns the stored record through the
// index that Add returns.
TSourceInfo& AddEntry(TZorvakStackList& list, const TZorvakModuleInfo* module, std::uint32_t thread,
                      std::uint8_t category, bool start, TSourceInfoKind kind, std::uint64_t address,
                      const char* unit, const char* cls, const char* proc, int line, int offset) {
  auto e = std::make_unique<TSourceInfo>();
  e->Module = module;
  e->ThreadId = thread;
  e->ThreadCategory = category;
  e->StartFlag = start ? 1 : 0;
  e->Kind = kind;
  e->Address = address;
  e->UnitName = unit;
  e->ClassName = cls;
  e->ProcedureName = proc;
  e->Line = line;
  e->LineOffset = offset;
  return list[list.Add(std::move(e))];
}

}  // namespace

TReportFixture::TReportFixture() {
  std::string code = kCode;
  // The routine is padded to 0x200 bytes, so reads past its end inside the region still succeed.
  code.resize(0x200, '\x90');
  code[0x100] = '\x55';  // the called routine starts with push rbp
  Memory[0x401000] = code;
  Memory[0x402000] = std::string("Ol\xC3\xA1: mundo\0", 13) + std::string(0x100, '\0');
  std::string stack;
  for (std::uint64_t k = 0; k < 32; ++k) {
    // Word 1 is an address inside the code region. The other words follow a pattern, for example k
    // = 4 gives 0x1111111100000040. memcpy stores each word in host byte order.
    const std::uint64_t word = k == 1 ? 0x401024 : 0x1111111100000000ull * (k % 3) + k * 0x10;
    char bytes[8];
    std::memcpy(bytes, &word, 8);
    stack.append(bytes, 8);
  }
  Memory[kStack] = stack;

  // Moves the record into a new owned object and returns a pointer to the copy held by the list.
  // Locals such as `self` can therefore be passed and then go away.
  auto add = [](auto& list, auto record) {
    auto p = std::make_unique<std::remove_reference_t<decltype(*record)>>(std::move(*record));
    return &list[list.Add(std::move(p))];
  };
  auto exe = std::make_unique<TZorvakModuleInfo>();
  exe->Handle = 0x400000;
  exe->FileName = "/opt/veldorin/bin/veldorin";
  exe->Description = "Balcão de requisições";
  exe->Version = "1.0.3.0";
  exe->FileSize = 1234567;
  // The date is a day count with a fraction. 61.0 / 86400 adds 61 seconds.
  exe->FileDate = 46003.5 + 61.0 / 86400;  // 2025-12-12 12:01:01
  const TZorvakModuleInfo* program = add(Modules, exe.get());
  auto libc = std::make_unique<TZorvakModuleInfo>();
  libc->Handle = 0x7F12345000;
  libc->FileName = "/usr/lib/x86_64-linux-gnu/libc.so.6";
  libc->Version = "2.36";
  libc->FileSize = 1922136;
  libc->FileDate = 45000.25;
  const TZorvakModuleInfo* clib = add(Modules, libc.get());

  using K = TSourceInfoKind;
  // The start flag marks the first entry of each thread: 4711 with four entries, 4712 with two,
  // and 4713 with one entry whose module is null.
  AddEntry(CallStack, program, 4711, 0, true, K::Line, kFault, "Pedidos.cpp", "TForm1", "Gravar", 12, 3);
  AddEntry(CallStack, program, 4711, 0, false, K::Line, 0x401100, "Util.cpp", "", "Registra", 7, 0);
  AddEntry(CallStack, clib, 4711, 0, false, K::ModuleOnly, 0x7F12346000, "", "", "", 0, 0);
  AddEntry(CallStack, program, 4711, 0, false, K::Procedure, 0x401180, "", "", "main", 0, 0);
  AddEntry(CallStack, program, 4712, 1, true, K::Unit, 0x401150, "Rede.cpp", "", "", 0, 0);
  AddEntry(CallStack, program, 4712, 1, false, K::Line, 0x401160, "Rede.cpp", "TEnvio", "Executa", 30, 1);
  AddEntry(CallStack, nullptr, 4713, 2, true, K::Line, 0x401170, "Fila.cpp", "", "Espera", 88, 12);

  TZorvakProcessInfo self{4242, "/opt/veldorin/bin/veldorin", "Balcão de requisições", "1.0.3.0", 0x20, 52428800, 5};
  add(Processes, &self);
  TZorvakProcessInfo init{1, "/sbin/init", "", "", 0x80, 9000000, 0};
  add(Processes, &init);
}

TReportSources TReportFixture::Sources() const {
  TReportSources s;
  s.Options = &Options;
  const char* values[kReportHeaderFields] = {
      "Fri, 12 Dec 2025 09:00:00 -0300", "veldorin - Balcão de requisições", "1.0.3.0", "--estacao 3",
      "Thu, 11 Dec 2025 18:30:00 -0300", "2 hours, 5 minutes", "Fri, 12 Dec 2025 11:05:00 -0300",
      "0000000000401019", "veldorin", "1.0.3.0", "EAccessViolation",
      "Não foi possível gravar o pedido: disco cheio.\n\nDetalhes: código 28\r\n  linha seguinte", "1A2B", "", "",
      "", "joana", "Joana Prado", "joana@farmacia.invalid", "cap_chown - OFF", "Farmácia Central",
      "TForm1", "Requisição de materiais", "TDBGrid", "", "balcao-3", "7974 Mb", "2048 Mb", "120.5 Gb",
      "80.2 Gb", "3 days, 4 hours", "Intel(R) Xeon(R) CPU", "1280 x 1024, 24 bit", "96 DPI", "Xvfb",
      "PDF", "Debian GNU/Linux 12 (bookworm)", "6.1.0", "", "Português (Brasil)", "UTF-8",
      "192.168.001.010", "255.255.255.000", "192.168.001.001", "192.168.001.002", "", "ON"};
  for (std::size_t i = 0; i < kReportHeaderFields; ++i) s.Fields[i] = values[i];
  s.ActiveControlsShown = ActiveControlsShown;
  s.ExceptionAddress = kFault;
  s.StackPointer = kStack;
  if (WithContext) {
    TReportRegisters r;
    // Each register gets i times 0x0101010101010101 plus i, for example 0x0202020202020204 for i =
    // 2, so each value is distinct. RIP and RSP are then set to agree with ExceptionAddress and
    // StackPointer.
    for (std::size_t i = 0; i < r.Values.size(); ++i) r.Values[i] = 0x0101010101010101ull * i + i;
    r.Values[TReportRegisters::RIP] = kFault;
    r.Values[TReportRegisters::RSP] = kStack;
    r.Values[TReportRegisters::EFL] = 0x10246;
    s.Context = r;
  }
  s.CallStack = &CallStack;
  s.Modules = &Modules;
  s.Processes = &Processes;
  s.ReadMemory = [this](std::uint64_t address, void* out, std::size_t size) {
    // upper_bound finds the first region starting above the address, and stepping back gives the
    // region starting at or below it. The read must fit inside that region: the stack's 32 words
    // are 256 bytes, so kStack + 0xF8 with size 8 succeeds and kStack + 0x100 fails.
    auto it = Memory.upper_bound(address);
    if (it == Memory.begin()) return false;
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset + size > it->second.size()) return false;
    std::memcpy(out, it->second.data() + offset, size);
    return true;
  };
  s.SourceInfo = [](std::uint64_t address, TZorvakSourceInfo& info) {
    info = TZorvakSourceInfo{};
    if (address >= 0x401000 && address < 0x401026) {
      info.Kind = TSourceInfoKind::Line;
      info.UnitName = "Pedidos.cpp";
      info.ClassName = "TForm1";
      info.ProcedureName = "Gravar";
      info.LineOffset = static_cast<std::int32_t>((address - 0x401000) / 8);
      info.Line = 40 + info.LineOffset;
      return true;
    }
    if (address >= 0x401100 && address < 0x401110) {
      info.Kind = TSourceInfoKind::Line;
      info.UnitName = "Util.cpp";
      info.ProcedureName = "Registra";
      info.Line = 7;
      return true;
    }
    return false;
  };
  const TZorvakModuleOptions* options = &Options;
  s.ThreadHeader = [options](const TZorvakSourceInfo& first) {
    TThreadFacts facts;
    facts.Id = first.ThreadId;
    facts.Role = first.ThreadCategory == 0   ? TThreadFacts::TRole::Exception
                 : first.ThreadCategory == 1 ? TThreadFacts::TRole::Running
                                             : TThreadFacts::TRole::Calling;
    facts.Priority = first.ThreadId == 4713 ? "??" : "0";
    if (first.ThreadId == 4712) facts.ClassName = "TEnvioThread";
    facts.Main = first.ThreadId == 4711;
    return FormatThreadHeader(*options, facts);
  };
  return s;
}

}  // namespace veldorin::crash::test
