// The backup and pre-sale data module: the order tables on the order-backup database and the
// pre-sale document (DAV) tables. Nothing of the program opens them; they write through.
#pragma once
#include "data/ModuloDados.h"
#include "platform/db/SQLConnection.h"

namespace veldorin::data {

class TDM3 final : public ModuloDados {
 public:
  TDM3();

  db::TSQLConnection SQLConnection1;  // order-backup database
  db::TSQLConnection Pelorinth;       // pre-sale documents; its stored name is never changed
  db::TSQLDataSet SQLQuery1{"SQLQuery1", &SQLConnection1};

 private:
  std::vector<Tabela> DefineTabelas();
  const bool construido_ = Constroi(DefineTabelas());

 public:
  db::TClientDataSet& PEDIDOS = ClientDataSet("PEDIDOS");
  db::TClientDataSet& PEDIFORM = ClientDataSet("PEDIFORM");
  db::TClientDataSet& COMPEDID = ClientDataSet("COMPEDID");
  db::TClientDataSet& ENTREGAR = ClientDataSet("ENTREGAR");
  db::TClientDataSet& ITENS = ClientDataSet("ITENS");
  db::TClientDataSet& CabDAV = ClientDataSet("CabDAV");
  db::TClientDataSet& ItensDAV = ClientDataSet("ItensDAV");
  db::TClientDataSet& RelacaoDAV = ClientDataSet("RelacaoDAV");
  db::TClientDataSet& ClientesDAV = ClientDataSet("ClientesDAV");

 protected:
  void DataModuleCreate() override;
};

extern TDM3* DM3;

}  // namespace veldorin::data
