// The tables of a data module as data: one row per client dataset with its query dataset,
// provider, data source, table, key columns, fixed select, client-side indexes and write-through
// events. ModuloDados builds the chains from the rows and owns them; the modules add the rules
// that need code as event handlers. GUI thread only.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSetProvider.h"
#include "platform/db/DataSource.h"
#include "platform/db/SQLDataSet.h"
#include "platform/vcl/DataModule.h"

namespace veldorin::data {

// Events after which a client dataset writes its changes through.
enum Escrita : unsigned { kAfterPost = 1, kAfterDelete = 2, kBeforeClose = 4 };

// What a write-through re-reads after applying.
enum class Releitura { Tudo, Registro, Nada };

struct Indice {
  std::string nome{};
  std::string campos{};          // "A;B"
  db::TIndexOptions opcoes{};
  std::string decrescentes{};    // fields in descending order
  std::string semCaixa{};        // fields compared without regard to case
};

struct Tabela {
  std::string cds{};             // client dataset, named after the table ("PEDIDOS", "EstLote")
  std::string consulta{};        // query dataset ("SQLDS_Pedidos"); empty: reads through `provedorDe`'s
  std::string provedor{};        // provider ("DSetP_Pedidos")
  std::string fonte{};           // data source ("DS_PEDIDOS")
  db::TSQLConnection* conexao = nullptr;
  std::string tabela{};          // table written back
  std::vector<std::string> chaves{};
  // The fixed select: inicio + " " + colunas + " from " + tabela + fim, or `select` when given.
  std::string colunas{};         // every column of the table in its order, or a chosen list
  bool todasColunas = true;    // `colunas` is the whole table in its order
  std::string inicio = "select";
  std::string fim{};
  std::string select{};
  std::vector<Indice> indices{};
  std::string ordem{};           // client-side order by fields ("ESTACAO;NPEDIDO")
  unsigned escrita = 0;        // Escrita flags
  int maxErros = -1;
  Releitura releitura = Releitura::Tudo;
  std::string provedorDe{};      // another row's client dataset whose provider this one shares
  bool linhaUnica = false;       // a keyless table of one row shared by the stations

  std::string SelectFixo() const;
};

class ModuloDados : public vcl::TDataModule {
 public:
  explicit ModuloDados(std::string nome);
  ~ModuloDados() override;

  const std::vector<Tabela>& Tabelas() const { return tabelas_; }
  // Components by name; EDatabaseError naming the module when there is none.
  db::TClientDataSet& ClientDataSet(const std::string& nome) const;
  db::TSQLDataSet& SQLDataSet(const std::string& nome) const;
  db::TDataSetProvider& Provider(const std::string& nome) const;
  db::TDataSource& DataSource(const std::string& nome) const;
  const Tabela& TabelaDe(const db::TClientDataSet& cds) const;

  // The write-through step with the dataset's own MaxErrors and re-read: apply the change log,
  // then re-read. Failures that a reconcile handler reported stay in the log and skip the re-read.
  void GravaEAtualiza(db::TClientDataSet& cds) const;
  static void GravaEAtualiza(db::TClientDataSet& cds, int maxErros, Releitura releitura);
  // Re-reads an open dataset after its rows were changed by SQL.
  static void Releia(db::TClientDataSet& cds);

  // A one-row table changed at one go: read afresh, edited (appended when empty), posted and
  // closed, so no station keeps a stale row open. A change that could not be written is
  // dropped with the table closed, never left pending for a later post.
  static void AlteraLinhaUnica(db::TClientDataSet& tabela, const std::function<void(db::TClientDataSet&)>& altera);
  // A one-row table read afresh (it stays open for reading; the caller closes it).
  static void ReabreLinhaUnica(db::TClientDataSet& tabela);

  // Closes a detail, replaces its query's command text and reopens it.
  static void Recarrega(db::TClientDataSet& detalhe, const std::string& select);

 protected:
  // Builds the chains of the rows and installs their write-through events; returns true so a
  // module can call it from a member initialiser, before the members that refer to the chains.
  bool Constroi(std::vector<Tabela> tabelas);

 private:
  struct Cadeia;
  const Cadeia* Busca(const std::string& nome, int qual) const;

  std::vector<Tabela> tabelas_;
  std::vector<std::unique_ptr<Cadeia>> cadeias_;
};

}  // namespace veldorin::data
