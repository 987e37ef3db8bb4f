/*
 * Runs the start-up. It holds a named mutex for the run, creates the application and the five data
 * modules in a fixed order, and prints, for each module's main connection, the configured Database
 * parameter and the name the server reports, then returns 0. Errors while printing go to the
 * application's handler one module at a time. An EProgramExit anywhere gives its code as the
 * result.
 */
#include "startup/main/ProgramaPrincipal.h"

#include <cstdio>
#include <memory>

#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM3.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "platform/vcl/Application.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/SysUtils.h"

namespace veldorin::startup {
namespace {

// Until the screens exist, the start-up opens each data module's main connection and names the
// database file it reached.
void MostraConexoes(vcl::TApplication& app) {
  struct Item {
    const char* module;
    db::TSQLConnection* connection;
  };
  for (auto [module, connection] : {Item{"DM", &data::DM->SQLConnection1},
                                    Item{"DM2", &data::DM2->SQLConnection1},
                                    Item{"DM3", &data::DM3->SQLConnection1},
                                    Item{"DM4", &data::DM4->SQLConnection4},
                                    Item{"DM5", &data::DM5->SQLConnection5}}) {
    try {
      // The mon$database table has a single row, so one Next positions the cursor on it.
      auto cursor = connection->Query("select mon$database_name from mon$database");
      cursor->Next();
      std::printf("%s: %s -> %s\n", module, connection->Param("Database").c_str(),
                  (*cursor)[0].AsString().c_str());
    } catch (...) {
      app.HandleException();
    }
  }
}

}  // namespace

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
    MostraConexoes(*app);
    return 0;
  } catch (const win::EProgramExit& e) {
    return e.Code();
  } catch (...) {
    // Without an application nothing can report the error, so it propagates. Otherwise the handler
    // may itself end the program through EProgramExit, whose code is returned; any other outcome
    // returns 1.
    if (!app) throw;
    try {
      app->HandleException();
    } catch (const win::EProgramExit& e) {
      return e.Code();
    }
    return 1;
  }
}

}  // namespace veldorin::startup
