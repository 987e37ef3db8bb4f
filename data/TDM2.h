// The interface data module: the work-area database where requisitions are keyed. Its tables:
// the requisition being keyed (PEDIDOS, ITENS, ENTREGAR, the item copy Itens2, the formula
// component search copies), stock lots, the station's CONFIG, PADRAO and CORES rows, formulas.
#pragma once
#include "data/ModuloDados.h"
#include "platform/db/SQLConnection.h"

namespace veldorin::data {

// Set once the not-printed warning was shown; cleared when TDM2 is created.
extern bool AvisoNaoImpressoMostrado;
// Set by every change to a requisition's header, items or delivery; read by the screens.
extern bool PedidoAlterado;

class TDM2 final : public ModuloDados {
 public:
  TDM2();

  db::TSQLConnection SQLConnection1;  // interface database
  db::TSQLDataSet SQLQuery1{"SQLQuery1", &SQLConnection1};

 private:
  std::vector<Tabela> DefineTabelas();
  const bool construido_ = Constroi(DefineTabelas());

 public:
  db::TClientDataSet& PEDIDOS = ClientDataSet("PEDIDOS");
  db::TClientDataSet& ITENS = ClientDataSet("ITENS");
  db::TClientDataSet& ENTREGAR = ClientDataSet("ENTREGAR");
  db::TClientDataSet& Itens2 = ClientDataSet("Itens2");
  db::TClientDataSet& EstLote = ClientDataSet("EstLote");
  db::TClientDataSet& EstLote2 = ClientDataSet("EstLote2");
  db::TClientDataSet& Config = ClientDataSet("Config");
  db::TClientDataSet& Padrao = ClientDataSet("Padrao");
  db::TClientDataSet& Cores = ClientDataSet("Cores");

  // Rules of the header; public so the requisition rules can chain onto them.
  void PEDIDOSAfterScroll();
  void PEDIDOSBeforeDelete();

 protected:
  void DataModuleCreate() override;
};

extern TDM2* DM2;

}  // namespace veldorin::data
