/*
 * Locks one requisition's header row for a unit of work. The constructor first opens a transaction
 * on the work-area connection, then reads the row with a lock clause. A conflict retries the read
 * up to five attempts in all, and a lock timeout becomes EPedidoOcupado. A separate function
 * builds the text shown for a requisition that has vanished.
 */
#include "data/TravaPedido.h"

#include <vector>

namespace veldorin::data {

// transacao_ starts in the initializer list, so the locking select runs inside it. If the
// constructor throws, the member is destroyed and its work undone.
TravaPedido::TravaPedido(db::TSQLConnection& area, const std::string& estacao, int64_t numero) : transacao_(area) {
  const std::vector<db::Value> chave{estacao, numero};
  for (int tentativa = 1;; ++tentativa) {
    try {
      auto linha = area.Query("select NPEDIDO from PEDIDOS where ESTACAO = ? and NPEDIDO = ? with lock", chave);
      // Zero rows is no error; it only leaves Existe() false.
      existe_ = linha->Next();
      return;
    } catch (const db::EDatabaseError& e) {
      if (e.IsLockTimeout())
        throw EPedidoOcupado("A requisição " + estacao + "." + std::to_string(numero) +
                                 " está em uso em outra estação (sendo fechada ou alterada) e não foi liberada a "
                                 "tempo. Nada foi gravado; tente novamente em instantes.\r" + e.Message(),
                             e.Codes());
      // The other desk committed its change or its removal while this one waited: read again.
      if (!e.IsConflict() || tentativa >= 5) throw;
    }
  }
}

std::string TextoPedidoAusente(const std::string& estacao, int64_t numero) {
  return "A requisição " + estacao + "." + std::to_string(numero) +
         " não está mais nesta área de trabalho: foi fechada ou apagada em outra estação.";
}

}  // namespace veldorin::data
