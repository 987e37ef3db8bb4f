// The main data module: the main database of the central server (requisitions, customers,
// stock, users, stations) with its tables, master-detail, cascade and key rules.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "data/ModuloDados.h"
#include "platform/db/SQLConnection.h"

namespace veldorin::data {

// The work area's sequence-number host (ESTACOES.CAMINHOSEQUENCIAL1), filled by the login;
// empty at start-up.
extern std::string CaminhoSequencial;

// The delivery situation a requisition carries once saved in the main database: "P1", except
// for an estimate ("Orçam"), which keeps its own.
db::Value SituacaoEntregaGravada(const db::TDataSet& pedidos);

class TDM final : public ModuloDados {
 public:
  TDM();

  db::TSQLConnection SQLConnection1;          // main database
  db::TSQLConnection sqlconECFATS;            // fiscal-printer counters; never opened
  db::TSQLConnection SQLConnectionTutorial;   // tutorial table; never opened
  db::TSQLDataSet SQLQuery1{"SQLQuery1", &SQLConnection1};
  db::TSQLDataSet SQLQuery2{"SQLQuery2", &SQLConnection1};

 private:
  std::vector<Tabela> DefineTabelas();
  const bool construido_ = Constroi(DefineTabelas());

 public:
  db::TClientDataSet& PEDIDOS = ClientDataSet("PEDIDOS");
  db::TClientDataSet& ITENS = ClientDataSet("ITENS");
  db::TClientDataSet& ENTREGAR = ClientDataSet("ENTREGAR");
  db::TClientDataSet& PEDIFORM = ClientDataSet("PEDIFORM");
  db::TClientDataSet& COMPEDID = ClientDataSet("COMPEDID");
  db::TClientDataSet& COMPEDID_PESQ = ClientDataSet("COMPEDID_PESQ");
  db::TClientDataSet& cds_ItensPesq = ClientDataSet("cds_ItensPesq");
  db::TClientDataSet& COMPONEN = ClientDataSet("COMPONEN");
  db::TClientDataSet& EstLote = ClientDataSet("EstLote");
  db::TClientDataSet& Estoq = ClientDataSet("Estoq");
  db::TClientDataSet& Movest = ClientDataSet("Movest");
  db::TClientDataSet& CLIENTES = ClientDataSet("CLIENTES");
  db::TClientDataSet& Usuarios = ClientDataSet("Usuarios");
  db::TClientDataSet& Estacoes = ClientDataSet("Estacoes");
  db::TClientDataSet& cds_ConfigServidor = ClientDataSet("cds_ConfigServidor");
  db::TClientDataSet& CONTASPR = ClientDataSet("CONTASPR");
  db::TClientDataSet& Parcelas = ClientDataSet("Parcelas");
  db::TClientDataSet& Formulas = ClientDataSet("Formulas");
  db::TClientDataSet& CompForm = ClientDataSet("CompForm");

  // Moves the default delivery date a day on (skipping a Sunday) once the orders due that day
  // reach the daily capacity.
  void VerificaCapacidadeEntrega();
  // After a requisition was saved in the main database: checks the load of the reference
  // delivery date and moves it when full.
  void ConfereCapacidadeAposGravar();

 protected:
  void DataModuleCreate() override;

 private:
  // The formulas of "Pedido" and "Repos" orders due on a day, in the main database.
  int64_t CargaDoDia(const win::DateTime& dia);
  void PEDIDOSAfterScroll();
  void PEDIDOSBeforeDelete();
  void PEDIDOSAfterDelete();
  void PEDIFORMAfterScroll();
  void CLIENTESBeforeInsert();
  void CLIENTESAfterInsert();
  // The first code from `codigo` on that no customer of the health units' station holds.
  int64_t CodigoLivreCliente(int64_t codigo);
  // The write-through of CLIENTES: a new unit whose code was taken meanwhile takes a free one.
  void GravaClientes();
  void CONTASPRBeforePost();
  // A SELECT's first column of its first row (0 when there is no row or it is NULL).
  int64_t LeInteiro(const std::string& sql, const std::vector<db::Value>& params = {});

  int64_t codigo_cliente_ = 0;  // highest health-unit code, read before an insertion
  bool renumerando_cliente_ = false;  // set while a new unit takes a free code
  // The station and number of the requisition being deleted, from BeforeDelete to AfterDelete.
  std::optional<std::pair<std::string, int64_t>> excluido_;
};

extern TDM* DM;

}  // namespace veldorin::data
