#include "platform/vcl/Application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TerminationSignals.h"
#include "platform/win/SysUtils.h"

namespace veldorin::vcl {
namespace {

// The application object is the one global the layer declares.
TApplication* g_application = nullptr;

TApplicationExceptionHook& ExceptionHook() {
  static TApplicationExceptionHook hook;
  return hook;
}

// Whether the default handling should run after the hook saw the exception being thrown.
bool DefaultHandlingWanted() {
  const TApplicationExceptionHook& hook = ExceptionHook();
  return !hook || hook(std::current_exception());
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : qt_(std::make_unique<QApplication>(argc, argv)), qt_texts_(std::make_unique<QTranslator>()) {
  g_application = this;
  // The desk speaks Brazilian Portuguese whatever the machine's language; without Qt's
  // translations installed the standard dialogs stay in English, which is no failure.
  if (qt_texts_->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt_texts_.get());
}

TApplication::~TApplication() {
  // Reverse order of creation: forms first, then the data modules they use.
  main_form_ = nullptr;
  while (!owned_.empty()) owned_.pop_back();
  QCoreApplication::removeTranslator(qt_texts_.get());
  g_application = nullptr;
}

TApplication* TApplication::Instance() { return g_application; }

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
    if (DefaultHandlingWanted()) ShowException(e);
  }
}

void SetApplicationExceptionHook(TApplicationExceptionHook hook) { ExceptionHook() = std::move(hook); }

int TApplication::Run() {
  if (terminated_) return exit_code_;
  if (main_form_) {
    Dispatch([this] { main_form_->ShowForm(); });
    if (terminated_) return exit_code_;
    // Closing the main window ends the loop (the form's OnClose decides whether it closes).
    QApplication::setQuitOnLastWindowClosed(true);
  }
  // A shutdown or a log-out: the main form's own close runs (it clears the work area's in-use
  // mark), then the program ends with the signal's conventional code.
  TerminationSignals sinais([this](int signo) {
    Dispatch([this] {
      if (main_form_ && main_form_->IsShown()) main_form_->Close();
    });
    Terminate(128 + signo);
  });
  int code = QApplication::exec();
  return terminated_ ? exit_code_ : code;
}

void TApplication::ProcessMessages(bool userInput) {
  QCoreApplication::processEvents(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void TApplication::Terminate(int code) {
  if (terminated_) return;
  terminated_ = true;
  exit_code_ = code;
  QCoreApplication::exit(code);
}

bool EventsStopped() { return g_application && g_application->Terminated(); }

void HandleCurrentException() {
  try {
    throw;
  } catch (const win::EProgramExit&) {
    throw;
  } catch (const std::exception& e) {
    if (g_application) g_application->HandleException();
    else if (DefaultHandlingWanted() && !dynamic_cast<const win::EAbort*>(&e))
      Dialogs::Current().ShowMessage(e.what());
  } catch (...) {
    // Not one of ours: still never silent.
    if (DefaultHandlingWanted()) Dialogs::Current().ShowMessage("Exceção desconhecida");
  }
}

void Dispatch(const std::function<void()>& code) {
  if (EventsStopped()) return;
  try {
    code();
  } catch (const win::EProgramExit& e) {
    if (g_application) g_application->Terminate(e.Code());
    else QCoreApplication::exit(e.Code());
  } catch (...) {
    try {
      HandleCurrentException();
    } catch (const win::EProgramExit& e) {
      if (g_application) g_application->Terminate(e.Code());
      else QCoreApplication::exit(e.Code());
    }
  }
}

bool IsApplicationHandlerRoutine(std::uintptr_t entry) {
  return entry != 0 && (entry == reinterpret_cast<std::uintptr_t>(&Dispatch) ||
                        entry == reinterpret_cast<std::uintptr_t>(&FireEvent));
}

bool FireEvent(const std::function<void()>& handler) {
  if (EventsStopped() || !handler) return false;
  try {
    handler();
    return true;
  } catch (const win::EProgramExit&) {
    throw;
  } catch (...) {
    HandleCurrentException();
    return false;
  }
}

}  // namespace veldorin::vcl
