// The main data module: the main database of the central server (requisitions, customers,
// stock, users, stations). Its datasets come with the table units; here are its connections
// and its creation event.
#pragma once
#include <string>

#include "platform/db/SQLConnection.h"
#include "platform/vcl/DataModule.h"

namespace veldorin::data {

// The work area's sequence-number host (ESTACOES.CAMINHOSEQUENCIAL1), filled by the login;
// empty at start-up.
extern std::string CaminhoSequencial;

class TDM final : public vcl::TDataModule {
 public:
  TDM();

  db::TSQLConnection SQLConnection1;          // main database
  db::TSQLConnection sqlconECFATS;            // fiscal-printer counters; never opened
  db::TSQLConnection SQLConnectionTutorial;   // tutorial table; never opened

 protected:
  void DataModuleCreate() override;
};

extern TDM* DM;

}  // namespace veldorin::data
