// Saving the edit of a form's row (the requisition header, its items, the requesting unit): post
// what is pending and open the row again for the next change, as the header fields expect.
// Main thread only, as every data set.
#pragma once

namespace veldorin::db {
class TDataSet;
}

namespace veldorin::screens {

// Puts a browsed row in edit; an empty set (Edit would insert a row) and a row that cannot be
// edited are left as they are.
void EditaIgnorandoErro(db::TDataSet& tabela);

// Posts a pending edit or insertion; a browsed set is left as it is. A failed post throws.
void Grava(db::TDataSet& tabela);

// Grava, then EditaIgnorandoErro: the row is saved and open for the next change.
void GravaEReabreEdicao(db::TDataSet& tabela);

}  // namespace veldorin::screens
