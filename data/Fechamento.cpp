#include "data/Fechamento.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <typeinfo>

#include "data/Sql.h"
#include "data/TelaPrincipal.h"
#include "data/TravaPedido.h"
#include "platform/db/DecimalMath.h"
#include "platform/win/SysUtils.h"
#include "platform/db/ScopedTransaction.h"
#include "platform/win/Cp1252.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {
namespace {

// The error's own class name, without its namespaces, as the message shows it.
std::string NomeDaClasse(const std::exception& e) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> nome(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                              std::free);
  std::string texto = status == 0 && nome ? nome.get() : typeid(e).name();
  const auto fim = texto.rfind("::");
  return fim == std::string::npos ? texto : texto.substr(fim + 2);
}

using db::Value;

// Conflicts another station's close can cause: worth trying the whole transaction again.
bool Conflito(const db::EDatabaseError& e) { return e.IsConflict() || e.IsKeyViolation(); }

// The character widths of a table's text columns, as the class library cuts values on assignment.
std::map<std::string, int> Larguras(db::TSQLConnection& c, const std::string& tabela) {
  auto cur = c.Query("select * from " + tabela + " where 1 = 0");
  std::map<std::string, int> out;
  for (const auto& f : cur->Fields())
    if (f.type == db::FieldType::String) out[f.name] = f.size;
  return out;
}

Value Cortado(const Value& v, const std::map<std::string, int>& larguras, const std::string& coluna) {
  auto it = larguras.find(coluna);
  if (v.IsNull() || it == larguras.end()) return v;
  return Value(win::Utf8Left(v.AsString(), static_cast<size_t>(it->second)));
}

// An insert of every field of the current row, by position, into the same columns of `tabela`.
void CopiaLinha(db::TSQLConnection& c, db::TDataSet& origem, const std::string& tabela,
                const std::map<std::string, int>& larguras, const std::map<std::string, Value>& trocas) {
  std::string colunas, marcas;
  std::vector<Value> valores;
  for (const auto& f : origem.Fields()) {
    colunas += (colunas.empty() ? "" : ", ") + f->FieldName();
    marcas += marcas.empty() ? "?" : ", ?";
    auto troca = trocas.find(f->FieldName());
    valores.push_back(Cortado(troca != trocas.end() ? troca->second : f->AsValue(), larguras, f->FieldName()));
  }
  c.ExecuteDirect("insert into " + tabela + " (" + colunas + ") values (" + marcas + ")", valores);
}

// A close refused before any stock moves: an item asks for less than the least quantity.
class EQuantidadeInvalida final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Chave = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// One item as its stock movements record it: the key columns with the widths and the
// "-" for an empty lot or manufacturer, cut to the ledger's columns.
struct Item {
  std::string codprod, lote, fornecedor, descricao, laboratorio, unidade;
  std::string descricaoCompleta;  // for the messages, before the ledger's cut
  db::Decimal qde;
  Chave Identidade() const { return {codprod, lote, fornecedor, descricao, laboratorio}; }
};

const db::Decimal kQuantidadeMinima{1, 2};  // 0.01

class Transferencia {
 public:
  Transferencia(TDM& dm, TDM2& dm2, std::vector<std::string>& mensagens)
      : c_(dm.SQLConnection1), dm2_(dm2), mensagens_(mensagens) {}

  void Executa(const std::function<void(const std::string&)>& etapa) {
    const std::string s = win::Utf8Left(dm2_.PEDIDOS.FieldByName("ESTACAO").AsString(), 2);
    const int64_t n = dm2_.PEDIDOS.FieldByName("NPEDIDO").AsInteger();
    ApagaRequisicaoCentral(s, n);
    // The main database's copy carries what its save rule sets on a requisition, and the
    // transfer counter one up: only a transfer that commits counts.
    CopiaLinha(c_, dm2_.PEDIDOS, "PEDIDOS", Larguras(c_, "PEDIDOS"),
               {{"VENDEDOR", Value("")},
                {"SITENTREGA", SituacaoEntregaGravada(dm2_.PEDIDOS)},
                {"ENTREGUEPOR", Value(std::to_string(Transferencias() + 1))}});
    if (dm2_.ITENS.Active()) {
      etapa("Atualizando a tabela ITENS.");
      auto larguras = Larguras(c_, "ITENS");
      for (dm2_.ITENS.First(); !dm2_.ITENS.Eof(); dm2_.ITENS.Next()) CopiaLinha(c_, dm2_.ITENS, "ITENS", larguras, {});
    }
    etapa("Fechando as tabelas do Banco de Dados.");
    BaixaEstoqueItens(s, n);
    etapa("Atualização do Banco de Dados concluída.");
  }

 private:
  // The transfers counted so far (an empty or non-numeric counter counts as 0).
  int Transferencias() const {
    try {
      return win::StrToInt(dm2_.PEDIDOS.FieldByName("ENTREGUEPOR").AsString());
    } catch (const win::EConvertError&) {
      return 0;
    }
  }

  void ApagaRequisicaoCentral(const std::string& s, int64_t n) {
    const std::vector<Value> chave{s, n};
    c_.ExecuteDirect("delete from ENTREGAR where ESTACAO = ? and PEDIDO = ?", chave);
    c_.ExecuteDirect("delete from ITENS where ESTACAO = ? and NPEDIDO = ?", chave);
    c_.ExecuteDirect("delete from PEDIDOS where ESTACAO = ? and NPEDIDO = ?", chave);
  }

  // One group of a requisition's earlier movements of an item: the balances they took (their
  // flags) and what they net to. A give-back undoes these, never today's setting.
  struct Parcela {
    bool previsto = false, corrente = false;
    db::Decimal liquido;
    int64_t ultimo = 0;  // the group's latest movement
  };
  struct Emitido {
    Item item;
    db::Decimal total;
    std::vector<Parcela> parcelas;  // the latest first
  };

  // The ledger of a requisition equals its items: each item issues what its quantity adds to
  // the requisition's earlier movements of it (nothing when closed again unchanged), a lowered
  // quantity or a removed item gives the difference back to its lot. A type that moves no stock
  // ("Cancel", "Orçam") holds nothing, so its close gives back all that earlier closes issued.
  void BaixaEstoqueItens(const std::string& s, int64_t n) {
    const std::string tipo = win::UpperCase(win::Utf8Left(dm2_.PEDIDOS.FieldByName("TIPOPEDIDO").AsString(), 2));
    const bool movimenta = tipo == "PE" || tipo == "RE";
    if (!dm2_.ITENS.Active()) return;
    movest_ = Larguras(c_, "MOVEST");
    const auto larguras = Larguras(c_, "ITENS");
    const std::vector<Value> chave{s, n};
    // The items as the work area holds them, in the requisition's order: the main copy's columns
    // may round the quantity, and the stock moves by exactly what was asked.
    std::vector<Item> itens;
    if (movimenta) {
      for (dm2_.ITENS.First(); !dm2_.ITENS.Eof(); dm2_.ITENS.Next()) {
        auto texto = [&](const char* coluna, size_t largura) {
          return win::Utf8Left(Cortado(dm2_.ITENS.FieldByName(coluna).AsValue(), larguras, coluna).AsString(), largura);
        };
        Item i;
        i.codprod = Guardado("CODPROD", texto("CODPROD", 13));
        i.descricaoCompleta = texto("DESCRICAO", 70);
        i.descricao = Guardado("DESCRICAO", i.descricaoCompleta);
        const std::string fabricante = texto("FABRICANTE", 35), lote = texto("NUMLOTEMEDICAM", 30);
        i.fornecedor = Guardado("FORNECEDOR", fabricante.empty() ? "-" : fabricante);
        i.lote = Guardado("LOTE", lote.empty() ? "-" : lote);
        i.laboratorio = Guardado("LABORATORIO", texto("LABORATORIO", 20));
        i.unidade = Guardado("UNIDADE", texto("UNIDADE", 4));
        const db::TField& qde = dm2_.ITENS.FieldByName("QDE");
        i.qde = qde.IsNull() ? db::Decimal{} : qde.AsDecimal();
        // Checked where the stock moves: a negative issue would raise the lot's balance.
        if (db::Compare(i.qde, kQuantidadeMinima) < 0)
          throw EQuantidadeInvalida("Quantidade vendida do Produto \"" + i.descricaoCompleta +
                                    "\", deve ser igual ou superior a 0.01. Favor corrigir.");
        itens.push_back(std::move(i));
      }
    }
    // What the requisition's earlier closes issued, per item and per balance taken.
    std::map<Chave, Emitido> emitido;
    auto movimentos = c_.Query(
        "select CODPROD, LOTE, FORNECEDOR, DESCRICAO, LABORATORIO, max(UNIDADE), USADOESTPREV, USADOESTCOR, "
        "sum(QUANTIDADE), max(CODMOVEST) from MOVEST where ESTACAO = ? and NPEDIDO = ? "
        "group by CODPROD, LOTE, FORNECEDOR, DESCRICAO, LABORATORIO, USADOESTPREV, USADOESTCOR",
        chave);
    while (movimentos->Next()) {
      Item i;
      i.codprod = (*movimentos)[0].AsString();
      i.lote = (*movimentos)[1].AsString();
      i.fornecedor = (*movimentos)[2].AsString();
      i.descricao = i.descricaoCompleta = (*movimentos)[3].AsString();
      i.laboratorio = (*movimentos)[4].AsString();
      i.unidade = (*movimentos)[5].AsString();
      Parcela p;
      p.previsto = (*movimentos)[6].AsString() == "1";
      p.corrente = (*movimentos)[7].AsString() == "1";
      p.liquido = (*movimentos)[8].IsNull() ? db::Decimal{} : (*movimentos)[8].AsDecimal();
      p.ultimo = (*movimentos)[9].AsInteger();
      auto [e, novo] = emitido.try_emplace(i.Identidade());
      if (novo) e->second.item = std::move(i);
      e->second.total = db::Add(e->second.total, p.liquido);
      e->second.parcelas.push_back(p);
    }
    for (auto& [k, e] : emitido)
      std::sort(e.parcelas.begin(), e.parcelas.end(),
                [](const Parcela& a, const Parcela& b) { return a.ultimo > b.ultimo; });
    const bool ecf = win::UpperCase(win::Utf8Left(startup::Config().Valor("DAV/ECF ATIVO"), 1)) != "N";
    for (const Item& i : itens) {
      auto e = emitido.find(i.Identidade());
      const db::Decimal falta = db::Subtract(i.qde, e != emitido.end() ? e->second.total : db::Decimal{});
      if (db::Compare(falta, db::Decimal{}) > 0) Movimenta(s, n, i, falta, true, !ecf);
      else if (db::Compare(falta, db::Decimal{}) < 0) Devolve(s, n, i, Negativo(falta), e->second.parcelas);
      if (e != emitido.end()) emitido.erase(e);
    }
    // Items no longer on the requisition give back all they took.
    for (auto& [k, anterior] : emitido)
      if (db::Compare(anterior.total, db::Decimal{}) > 0)
        Devolve(s, n, anterior.item, anterior.total, anterior.parcelas);
  }

  static db::Decimal Negativo(const db::Decimal& d) { return db::Decimal{-d.unscaled, d.scale}; }
  static const db::Decimal& Menor(const db::Decimal& a, const db::Decimal& b) {
    return db::Compare(a, b) <= 0 ? a : b;
  }

  // Gives `quantidade` back, undoing the latest groups first, each to the balances it took.
  void Devolve(const std::string& s, int64_t n, const Item& item, db::Decimal quantidade,
               std::vector<Parcela>& parcelas) {
    for (Parcela& p : parcelas) {
      if (db::IsZero(quantidade)) return;
      if (db::Compare(p.liquido, db::Decimal{}) <= 0) continue;
      const db::Decimal parte = Menor(quantidade, p.liquido);
      Movimenta(s, n, item, Negativo(parte), p.previsto, p.corrente);
      p.liquido = db::Subtract(p.liquido, parte);
      quantidade = db::Subtract(quantidade, parte);
    }
  }

  std::string Guardado(const std::string& coluna, const std::string& valor) {
    return Cortado(Value(valor), movest_, coluna).AsString();
  }

  // One movement of `quantidade` (negative: given back) and the balances of its lot it names
  // (`previsto`, `corrente`). The movement's flags record the balances that actually moved.
  void Movimenta(const std::string& s, int64_t n, const Item& item, const db::Decimal& quantidade, bool previsto,
                 bool corrente) {
    std::string saldos;
    std::vector<Value> valores;
    for (const auto& [usa, coluna] : {std::pair{previsto, "SALDOPREVISTO"}, std::pair{corrente, "SALDOCORRENTE"}}) {
      if (!usa) continue;
      saldos += std::string(saldos.empty() ? "" : ", ") + coluna + " = " + coluna + " - ?";
      valores.push_back(quantidade);
    }
    int64_t lotes = 0;
    if (!saldos.empty()) {
      for (const auto& v : {item.codprod, item.lote, item.fornecedor, item.laboratorio}) valores.push_back(v);
      // Balances move in SQL, so concurrent closes of one lot add up.
      try {
        lotes = c_.ExecuteDirect("update ESTLOTE set " + saldos +
                                     " where CODIGO = ? and LOTE = ? and FORNECEDOR = ? and LABORATORIO = ?",
                                 valores);
      } catch (const db::EDatabaseError& e) {
        if (!e.IsLockTimeout()) throw;
        throw db::EDatabaseError("O estoque de \"" + item.descricaoCompleta + "\" (lote " + item.lote + ", " +
                                     item.laboratorio +
                                     ") está em uso em outra estação e não foi liberado a tempo. A requisição não "
                                     "foi fechada e continua nesta área de trabalho; tente fechar novamente em "
                                     "instantes.\r" + e.Message(),
                                 e.Codes());
      }
      if (lotes == 0) {
        mensagens_.push_back("Não foi possível baixar o estoque para:\r\nDescrição.: " + item.descricaoCompleta +
                             "\r\nCódigo....: " + item.codprod + "\r\nLote......: " + item.lote +
                             "\r\nFornecedor: " + item.fornecedor + "\r\nLocal.....: " + item.laboratorio +
                             "\r\nESTE PRODUTO NÃO ESTÁ REGISTRADO OU SEU REGISTRO ESTÁ INCOMPLETO NA TABELA DE "
                             "POSIÇÃO DO ESTOQUE");
      }
    }
    auto maior = c_.Query("select coalesce(max(CODMOVEST), 0) from MOVEST");
    maior->Next();
    const int64_t chave = (*maior)[0].AsInteger() + 1;
    // A movement whose lot was not found is recorded as not taken from any balance.
    const std::string prev = lotes > 0 && previsto ? "1" : "0";
    const std::string cor = lotes > 0 && corrente ? "1" : "0";
    c_.ExecuteDirect(
        "insert into MOVEST (CODMOVEST, ESTACAO, NPEDIDO, CODPROD, LOTE, FORNECEDOR, DESCRICAO, LABORATORIO, "
        "QUANTIDADE, UNIDADE, USADOESTPREV, USADOESTCOR) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {chave, s, n, item.codprod, item.lote, item.fornecedor, item.descricao, item.laboratorio, quantidade,
         item.unidade, prev, cor});
  }

  db::TSQLConnection& c_;
  TDM2& dm2_;
  std::vector<std::string>& mensagens_;
  std::map<std::string, int> movest_;
};

// The transfer's transaction, tried again on a conflict with another station.
ResultadoFechamento Transfere(TDM& dm, TDM2& dm2, const std::function<void(const std::string&)>& etapa) {
  ResultadoFechamento resultado;
  db::TSQLConnection& c = dm.SQLConnection1;
  std::mt19937 espera(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int tentativa = 1;; ++tentativa) {
    std::vector<std::string> mensagens;
    try {
      // Whatever leaves before the commit undoes the whole transfer.
      db::ScopedTransaction transacao(c);
      Transferencia(dm, dm2, mensagens).Executa(etapa);
      transacao.Commit();
      resultado.gravado = true;
      resultado.mensagens = std::move(mensagens);
      break;
    } catch (const EQuantidadeInvalida& e) {
      resultado.mensagens.push_back(e.what());
      resultado.classeErro = NomeDaClasse(e);
      break;
    } catch (const db::EDatabaseError& e) {
      if (Conflito(e) && tentativa < kTentativasFechamento) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + espera() % 80));
        continue;
      }
      resultado.mensagens.push_back(e.Message());
      resultado.classeErro = NomeDaClasse(e);
      break;
    }
  }
  return resultado;
}

// The requisition is committed: a failure of the check that follows is its own news, never the
// close's.
void ConfereCapacidade(TDM& dm, ResultadoFechamento& resultado) {
  try {
    dm.ConfereCapacidadeAposGravar();
  } catch (const win::EAbort&) {
    throw;
  } catch (const std::exception& e) {
    resultado.mensagens.push_back(
        "A requisição foi fechada, mas não foi possível conferir a capacidade de entrega dos próximos pedidos:\r\n" +
        std::string(e.what()));
  }
}

}  // namespace

ResultadoFechamento TransfereEBaixaRequisicao(TDM& dm, TDM2& dm2,
                                               const std::function<void(const std::string&)>& etapa) {
  ResultadoFechamento resultado = Transfere(dm, dm2, etapa);
  if (resultado.gravado) ConfereCapacidade(dm, resultado);
  return resultado;
}

ResultadoFechamento FechaRequisicao(TDM& dm, TDM2& dm2, const std::function<void(const std::string&)>& etapa) {
  auto& pedidos = dm2.PEDIDOS;
  const std::string estacao = win::Utf8Left(pedidos.FieldByName("ESTACAO").AsString(), 2);
  const int64_t numero = pedidos.FieldByName("NPEDIDO").AsInteger();
  ResultadoFechamento resultado;
  try {
    TravaPedido trava(dm2.SQLConnection1, estacao, numero);
    if (!trava.Existe()) {
      resultado.ausente = true;
      resultado.mensagens.push_back(TextoPedidoAusente(estacao, numero));
      return resultado;
    }
    // The lines as stored now: none can be added, changed or removed until the lock ends.
    ModuloDados::Recarrega(dm2.ITENS, "Select " + TelaPrincipal::Atual().CamposItens +
                                          " from ITENS where ESTACAO = " + QuotedStr(estacao) +
                                          " and NPEDIDO = " + std::to_string(numero) +
                                          " order by ESTACAO, NPEDIDO, ORDEM");
    resultado = Transfere(dm, dm2, etapa);
    if (resultado.gravado) pedidos.Delete();
    trava.Libera();
  } catch (const EPedidoOcupado& e) {
    resultado.mensagens.push_back(e.Message());
    resultado.classeErro = NomeDaClasse(e);
    return resultado;
  }
  if (resultado.gravado) ConfereCapacidade(dm, resultado);
  return resultado;
}

}  // namespace veldorin::data
