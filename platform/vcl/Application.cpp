#include "platform/vcl/Application.h"

#include <QApplication>

#include "platform/vcl/Dialogs.h"
#include "platform/win/SysUtils.h"

namespace veldorin::vcl {

TApplication::TApplication(int& argc, char** argv)
    : qt_(std::make_unique<QApplication>(argc, argv)) {}

TApplication::~TApplication() {
  // Reverse order of creation: forms first, then the data modules they use.
  while (!owned_.empty()) owned_.pop_back();
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  QApplication::setApplicationDisplayName(QString::fromStdString(title));
}

void TApplication::ShowException(const std::exception& e) {
  if (dynamic_cast<const win::EAbort*>(&e)) return;
  Dialogs::Current().ShowMessage(e.what());
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const win::EProgramExit&) {
    throw;
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

int TApplication::Run() { return QApplication::exec(); }

}  // namespace veldorin::vcl
