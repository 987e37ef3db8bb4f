/*
 * Runs the program's main block: a named mutex marks a running instance, then the application
 * object creates five data modules and two forms in order and runs the message loop. A
 * program-exit request returns its code. Any other failure goes to the application's handler, or
 * is rethrown if no application exists yet.
 */
#include "app/ProgramaPrincipal.h"

#include <memory>

#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM3.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "platform/vcl/Application.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/SysUtils.h"
#include "screens/TForm1.h"
#include "screens/TForm3.h"

namespace veldorin::app {

int ProgramaPrincipal(int argc, char** argv) {
  // Marks that an instance runs; as before, a second instance still starts.
  win::NamedMutex instance("InstanciaIniciada");
  std::unique_ptr<vcl::TApplication> app;
  try {
    app = std::make_unique<vcl::TApplication>(argc, argv);
    app->SetTitle("VELDORIN - Zephrano");
    app->CreateDataModule(data::DM5);
    app->CreateDataModule(data::DM4);
    app->CreateDataModule(data::DM);
    app->CreateDataModule(data::DM2);
    app->CreateDataModule(data::DM3);
    app->CreateForm(screens::Form1);
    app->CreateForm(screens::Form3);
    // Set only after CreateForm, because Form1 exists from then on.
    if (argc > 1) screens::Form1->PrimeiroParametro = argv[1];
    return app->Run();
  } catch (const win::EProgramExit& e) {
    return e.Code();
  } catch (...) {
    // Without an application object there is no handler to pass the failure to.
    if (!app) throw;
    try {
      app->HandleException();
    } catch (const win::EProgramExit& e) {
      return e.Code();
    }
    // A failure the handler absorbed still ends the program with exit code 1.
    return 1;
  }
}

}  // namespace veldorin::app
