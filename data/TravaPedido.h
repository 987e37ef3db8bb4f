// One requisition's header row in the work area, locked for one unit of work on that database.
// Whatever writes a requisition's item lines and the close that copies and then removes them
// take this lock first, so no line can arrive between the close's reading and its removal, and
// two desks closing one requisition take turns: the second finds it gone. The lock lasts until
// Libera (commit) or the end of the scope (rollback); a wait for another desk's lock is bounded
// by the connection and ends in EPedidoOcupado. GUI thread; the connection is not owned.
#pragma once
#include <cstdint>
#include <string>

#include "platform/db/ScopedTransaction.h"
#include "platform/db/SQLConnection.h"

namespace veldorin::data {

// Another desk holds the requisition (closing it or writing its lines) beyond the wait.
class EPedidoOcupado final : public db::EDatabaseError {
 public:
  using db::EDatabaseError::EDatabaseError;
};

// The requisition is no longer in the work area: another desk closed or deleted it.
class EPedidoAusente final : public db::EDatabaseError {
 public:
  using db::EDatabaseError::EDatabaseError;
};

class TravaPedido final {
 public:
  TravaPedido(db::TSQLConnection& area, const std::string& estacao, int64_t numero);
  TravaPedido(const TravaPedido&) = delete;
  TravaPedido& operator=(const TravaPedido&) = delete;

  // False: the work area no longer holds the requisition (closed or deleted at another desk).
  bool Existe() const { return existe_; }
  // Keeps what was written under the lock and lets the other desks go on.
  void Libera() { transacao_.Commit(); }

 private:
  db::ScopedTransaction transacao_;
  bool existe_ = false;
};

// "A requisição 01.7 não está mais nesta área de trabalho: ...", the desk's text for a
// requisition another desk closed or deleted.
std::string TextoPedidoAusente(const std::string& estacao, int64_t numero);

}  // namespace veldorin::data
