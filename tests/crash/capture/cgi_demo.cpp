// A CGI program that carries the crash reporter: it answers a request, and its handler raises.
// Run by a real web server, the reporter answers the request with the error page of the
// options' template instead of a dialog.
#include <cstdio>
#include <string>

#include "crash/capture/EDispatcher.h"
#include "crash/capture/ExceptionLog.h"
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
  AnswerRequest();
  std::printf("Content-Type: text/plain\r\n\r\nnot reached\n");
  return 0;
}
