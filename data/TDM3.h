// The backup and pre-sale data module: the order-backup database and the pre-sale tables.
#pragma once
#include "platform/db/SQLConnection.h"
#include "platform/vcl/DataModule.h"

namespace veldorin::data {

class TDM3 final : public vcl::TDataModule {
 public:
  TDM3();

  db::TSQLConnection SQLConnection1;  // order-backup database
  db::TSQLConnection Pelorinth;       // pre-sale documents; its stored name is never changed

 protected:
  void DataModuleCreate() override;
};

extern TDM3* DM3;

}  // namespace veldorin::data
