// A CGI program that carries the crash reporter: it answers a request, and its handler raises.
// Run by a real web server, the reporter answers the request with the error page of the
// options' template instead of a dialog. With ZV_WEB_URL the program first writes the start of its
// page (through stdio without flushing, the C++ stream and a direct write) and the report goes
// there by HTTP with that page attached.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "crash/engine/EDispatcher.h"
#include "crash/component/ExceptionLog.h"
#include "crash/report/EReportFiles.h"
#include "platform/win/SysUtils.h"

namespace {

using namespace veldorin;

__attribute__((noinline)) void AnswerRequest() { throw win::Exception("Falha <na> requisição & \"estoque\""); }

}  // namespace

int main() {
  crash::TExceptionLog reporter;
  // No title, and the placeholder in lower case.
  crash::CurrentZorvakLogOptions().SetHTMLPageTemplate(
      "<html><body><h1>Mesa de requisições</h1><p><%html_tag%></p></body></html>");
  if (const char* url = std::getenv("ZV_WEB_URL")) {
    crash::TZorvakModuleOptions& options = crash::CurrentZorvakLogOptions();
    options.SetReportSwitch(0);
    options.SetWebDeliveryKind(1);
    options.SetWebString(0, url);
    options.SetDeliverySwitches(crash::kDeliveryHTMLPage);
    std::cout << "<html><body><h1>Requisição 42</h1>" << std::flush;
    const std::string direct = "<table><tr><td>Dipirona</td></tr>";
    if (::write(STDOUT_FILENO, direct.data(), direct.size()) != static_cast<ssize_t>(direct.size())) return 2;
    std::printf("<tr><td>%s</td></tr>", "Amoxicilina & \"500 mg\"");
  }
  AnswerRequest();
  std::printf("Content-Type: text/plain\r\n\r\nnot reached\n");
  return 0;
}
