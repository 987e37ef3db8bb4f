// The reference-table data module (agreements and other reference tables) of the main database.
#pragma once
#include "platform/db/SQLConnection.h"
#include "platform/vcl/DataModule.h"

namespace veldorin::data {

class TDM4 final : public vcl::TDataModule {
 public:
  TDM4();

  db::TSQLConnection SQLConnection4;  // main database

 protected:
  void DataModuleCreate() override;
};

extern TDM4* DM4;

}  // namespace veldorin::data
