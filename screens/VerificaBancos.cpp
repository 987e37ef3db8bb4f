/*
 * Opens the main and work-area database connections in turn. At the first one that fails, it
 * builds a Portuguese message from that connection's Database parameter and the caught error,
 * shows it, and ends the program with kSaidaSemBanco. Mensagem splits the parameter into server
 * and path, then picks one reason: a missing server is tested first, then the driver's file-error
 * code, then a lost connection, and otherwise the first line of the error text is quoted.
 */
#include "screens/VerificaBancos.h"

#include <exception>
#include <string>

#include "data/TDM.h"
#include "data/TDM2.h"
#include "platform/db/SQLConnection.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/SysUtils.h"

namespace veldorin::screens {
namespace {

// Firebird's code for a database file that cannot be opened (isc_io_error).
constexpr intptr_t kErroDeArquivo = 335544344;

// When there is no newline, find returns npos and the whole text is kept.
std::string PrimeiraLinha(const std::string& texto) { return texto.substr(0, texto.find('\n')); }

// The message for one database that did not open: which one, where it was looked for, why.
std::string Mensagem(const std::string& qual, const std::string& nome, const std::exception& erro) {
  // "host:C:\path"; a name that starts with a drive letter is a local path.
  std::string servidor, caminho = nome;
  const bool local = nome.size() >= 2 && nome[1] == ':';
  if (const size_t dois_pontos = nome.find(':'); !local && dois_pontos != std::string::npos) {
    servidor = nome.substr(0, dois_pontos);
    caminho = nome.substr(dois_pontos + 1);
  }
  std::string motivo;
  const auto* banco = dynamic_cast<const db::EDatabaseError*>(&erro);
  if (!local && servidor.empty())
    motivo = "O endereço do servidor não foi informado: preencha \"IP DO SERVIDOR CENTRAL\" em VELDORIN.INI.";
  else if (banco && banco->Has(kErroDeArquivo))
    motivo = "O arquivo do banco de dados não existe ou não pode ser aberto nesse servidor.";
  else if (banco && banco->IsConnectionLost())
    motivo = "O servidor não respondeu. Verifique se ele está ligado e acessível pela rede.";
  else
    motivo = "O servidor recusou a conexão (" + PrimeiraLinha(erro.what()) + ").";
  return "Não foi possível abrir o banco de dados " + qual + ".\r\nServidor: " +
         (local ? "este computador" : servidor.empty() ? "(não informado)" : servidor) + "\r\nArquivo: " + caminho +
         "\r\n" + motivo + "\r\nO programa será encerrado.";
}

}  // namespace

void VerificaBancosDeDados() {
  struct Banco {
    const char* qual;
    db::TSQLConnection* conexao;
  };
  const Banco bancos[] = {{"principal", data::DM ? &data::DM->SQLConnection1 : nullptr},
                          {"da área de trabalho", data::DM2 ? &data::DM2->SQLConnection1 : nullptr}};
  for (const auto& b : bancos) {
    // A data module that was not created gives a null connection and is skipped, as is a
    // connection already open. The throw below stops the loop at the first failure, so the work
    // area is tried only after the main database opens.
    if (!b.conexao || b.conexao->Connected()) continue;
    try {
      b.conexao->Open();
    } catch (const std::exception& e) {
      vcl::ShowMessage(Mensagem(b.qual, b.conexao->Param("Database"), e));
      throw win::EProgramExit(kSaidaSemBanco);
    }
  }
}

}  // namespace veldorin::screens
