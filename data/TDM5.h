// The parameter and price-table data module of the main database; created first, it reads the settings file.
#pragma once
#include "platform/db/SQLConnection.h"
#include "platform/vcl/DataModule.h"

namespace veldorin::data {

class TDM5 final : public vcl::TDataModule {
 public:
  TDM5();

  db::TSQLConnection SQLConnection5;  // main database

 protected:
  void DataModuleCreate() override;
};

extern TDM5* DM5;

}  // namespace veldorin::data
