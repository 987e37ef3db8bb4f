// The reference-table data module of the main database: the agreements, which the desk reads,
// and the other reference tables of compounding and purchasing, declared for the wider system.
#pragma once
#include "data/ModuloDados.h"
#include "platform/db/SQLConnection.h"

namespace veldorin::data {

class TDM4 final : public ModuloDados {
 public:
  TDM4();

  db::TSQLConnection SQLConnection4;  // main database
  db::TSQLDataSet SQLQuery1{"SQLQuery1", &SQLConnection4};

 private:
  std::vector<Tabela> DefineTabelas();
  const bool construido_ = Constroi(DefineTabelas());

 public:
  db::TClientDataSet& Convenios = ClientDataSet("Convenios");

 protected:
  void DataModuleCreate() override;
};

extern TDM4* DM4;

}  // namespace veldorin::data
