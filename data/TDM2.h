// The interface data module: the work-area database where requisitions are keyed.
#pragma once
#include "platform/db/SQLConnection.h"
#include "platform/vcl/DataModule.h"

namespace veldorin::data {

// Set once the not-printed warning was shown; cleared when TDM2 is created.
extern bool AvisoNaoImpressoMostrado;

class TDM2 final : public vcl::TDataModule {
 public:
  TDM2();

  db::TSQLConnection SQLConnection1;  // interface database

 protected:
  void DataModuleCreate() override;
};

extern TDM2* DM2;

}  // namespace veldorin::data
