/*
 * Turns each Tabela row into a chain of query dataset, provider, client dataset and data source,
 * kept in build order. Lookups by component name walk the chains. The installed write-through
 * handlers apply a client dataset's change log and re-read it as its row prescribes. A row with
 * provedorDe builds no query or provider of its own and reads through the provider of an earlier
 * chain, so it must come after the row it shares.
 */
#include "data/ModuloDados.h"

#include "platform/win/Cp1252.h"

namespace veldorin::data {

std::string Tabela::SelectFixo() const {
  if (!select.empty()) return select;
  return inicio + " " + colunas + " from " + tabela + fim;
}

// One built row: consulta and provedor exist only when the row owns its provider, while usado is
// the provider actually read through, whether own or borrowed.
struct ModuloDados::Cadeia {
  const Tabela* def;
  std::unique_ptr<db::TSQLDataSet> consulta;
  std::unique_ptr<db::TDataSetProvider> provedor;
  db::TDataSetProvider* usado = nullptr;
  std::unique_ptr<db::TClientDataSet> cds;
  std::unique_ptr<db::TDataSource> fonte;
};

ModuloDados::ModuloDados(std::string nome) : vcl::TDataModule(std::move(nome)) {}

ModuloDados::~ModuloDados() {
  // Client datasets before the providers they read through (a sharing one comes later).
  while (!cadeias_.empty()) cadeias_.pop_back();
}

bool ModuloDados::Constroi(std::vector<Tabela> tabelas) {
  tabelas_ = std::move(tabelas);
  for (const Tabela& t : tabelas_) {
    auto c = std::make_unique<Cadeia>();
    // def points into tabelas_, which is why the rows are moved in before any chain is built.
    c->def = &t;
    if (t.provedorDe.empty()) {
      c->consulta = std::make_unique<db::TSQLDataSet>(t.consulta, t.conexao);
      c->consulta->CommandText = t.SelectFixo();
      c->provedor = std::make_unique<db::TDataSetProvider>(t.provedor, c->consulta.get(), t.tabela, t.chaves);
      c->provedor->OneRowTable = t.linhaUnica;
      c->usado = c->provedor.get();
    } else {
      // Found through the named client dataset's own row; a name not built yet throws
      // EDatabaseError from the lookup.
      c->usado = &Provider(TabelaDe(ClientDataSet(t.provedorDe)).provedor);
    }
    c->cds = std::make_unique<db::TClientDataSet>(t.cds, c->usado);
    for (const Indice& i : t.indices)
      c->cds->AddIndex(i.nome, i.campos, i.opcoes, i.decrescentes, i.semCaixa);
    if (!t.ordem.empty()) c->cds->SetIndexFieldNames(t.ordem);
    c->fonte = std::make_unique<db::TDataSource>(c->cds.get());
    db::TClientDataSet* cds = c->cds.get();
    // The handler keeps the raw dataset pointer and uses the row's own maxErros and releitura at
    // each call.
    auto grava = [this, cds](db::TDataSet&) { GravaEAtualiza(*cds); };
    if (t.escrita & kAfterPost) cds->AfterPost = grava;
    if (t.escrita & kAfterDelete) cds->AfterDelete = grava;
    if (t.escrita & kBeforeClose) cds->BeforeClose = grava;
    cadeias_.push_back(std::move(c));
  }
  return true;
}

// qual selects the name compared: 0 the client dataset, 1 the query, 2 the provider, anything else
// the data source. Both names are compared upper-cased, a chain that shares a provider never
// matches 1 or 2, and the first match wins.
const ModuloDados::Cadeia* ModuloDados::Busca(const std::string& nome, int qual) const {
  for (const auto& c : cadeias_) {
    const std::string* n = nullptr;
    switch (qual) {
      case 0: n = &c->def->cds; break;
      case 1: n = c->consulta ? &c->def->consulta : nullptr; break;
      case 2: n = c->provedor ? &c->def->provedor : nullptr; break;
      default: n = &c->def->fonte; break;
    }
    if (n && win::UpperCase(*n) == win::UpperCase(nome)) return c.get();
  }
  throw db::EDatabaseError(Name() + ": componente " + nome + " não encontrado");
}

db::TClientDataSet& ModuloDados::ClientDataSet(const std::string& nome) const { return *Busca(nome, 0)->cds; }
db::TSQLDataSet& ModuloDados::SQLDataSet(const std::string& nome) const { return *Busca(nome, 1)->consulta; }
db::TDataSetProvider& ModuloDados::Provider(const std::string& nome) const { return *Busca(nome, 2)->provedor; }
db::TDataSource& ModuloDados::DataSource(const std::string& nome) const { return *Busca(nome, 3)->fonte; }

const Tabela& ModuloDados::TabelaDe(const db::TClientDataSet& cds) const {
  for (const auto& c : cadeias_)
    if (c->cds.get() == &cds) return *c->def;
  throw db::EDatabaseError(Name() + ": " + cds.Name() + " não pertence ao módulo");
}

void ModuloDados::GravaEAtualiza(db::TClientDataSet& cds) const {
  const Tabela& t = TabelaDe(cds);
  GravaEAtualiza(cds, t.maxErros, t.releitura);
}

void ModuloDados::GravaEAtualiza(db::TClientDataSet& cds, int maxErros, Releitura releitura) {
  if (!cds.Active()) return;
  if (cds.ApplyUpdates(maxErros) > 0) return;
  switch (releitura) {
    case Releitura::Tudo: cds.Refresh(); break;
    case Releitura::Registro: cds.RefreshRecord(); break;
    case Releitura::Nada: break;
  }
}

void ModuloDados::Releia(db::TClientDataSet& cds) {
  if (cds.Active()) cds.Refresh();
}

void ModuloDados::ReabreLinhaUnica(db::TClientDataSet& tabela) {
  tabela.Close();
  tabela.Open();
}

void ModuloDados::AlteraLinhaUnica(db::TClientDataSet& tabela,
                                   const std::function<void(db::TClientDataSet&)>& altera) {
  ReabreLinhaUnica(tabela);
  try {
    if (tabela.IsEmpty()) tabela.Append();
    else tabela.Edit();
    altera(tabela);
    tabela.Post();
  } catch (...) {
    // Only an open table is cleaned up: a pending edit or append is cancelled first, then
    // CancelUpdates drops anything already in the change log.
    if (tabela.Active()) {
      if (tabela.State() != db::TDataSetState::dsBrowse) tabela.Cancel();
      tabela.CancelUpdates();
      tabela.Close();
    }
    throw;
  }
  tabela.Close();
}

void ModuloDados::Recarrega(db::TClientDataSet& detalhe, const std::string& select) {
  detalhe.Close();
  // The text goes to the provider's dataset, so with a shared provider every client dataset
  // reading through it gets the new select at its next open.
  detalhe.Provider->DataSet->CommandText = select;
  detalhe.Open();
}

}  // namespace veldorin::data
