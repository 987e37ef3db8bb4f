// The parameter and price-table data module of the main database; created first, it reads the
// settings file. The company record (DadosGer) stays a single row.
#pragma once
#include "data/ModuloDados.h"
#include "platform/db/SQLConnection.h"

namespace veldorin::data {

class TDM5 final : public ModuloDados {
 public:
  TDM5();

  db::TSQLConnection SQLConnection5;  // main database
  db::TSQLDataSet SQLQuery1{"SQLQuery1", &SQLConnection5};

 private:
  std::vector<Tabela> DefineTabelas();
  const bool construido_ = Constroi(DefineTabelas());

 public:
  db::TClientDataSet& TabVend = ClientDataSet("TabVend");
  db::TClientDataSet& TabCaixa = ClientDataSet("TabCaixa");
  db::TClientDataSet& Identif = ClientDataSet("Identif");
  db::TClientDataSet& FormaPag = ClientDataSet("FormaPag");
  db::TClientDataSet& AcresHom = ClientDataSet("AcresHom");
  db::TClientDataSet& DadosGer = ClientDataSet("DadosGer");
  db::TClientDataSet& Usuarios = ClientDataSet("Usuarios");

 protected:
  void DataModuleCreate() override;

 private:
  bool inserindo_dadosger_ = false;
};

extern TDM5* DM5;

}  // namespace veldorin::data
