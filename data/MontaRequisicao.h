// The requisition text: the current requisition of the work area (header row and item lines)
// as fixed-width lines, also written, with the left margin and the final paper feed, to the
// work area's "Peditens.txt", the printable form of the requisition. The text has no line cap:
// the preview and the file always hold the whole text. GUI thread; modules not owned.
#pragma once
#include <string>
#include <vector>

#include "data/TDM2.h"
#include "data/TDM5.h"

namespace veldorin::data {

// Lines 1 to N of the text (index 0 of the result is line 1); rewrites "Peditens.txt".
// A width, margin or feed setting that is not a whole number raises the conversion error.
std::vector<std::string> MontaRequisicao(TDM2& dm2, TDM5& dm5);

// "####0.###": up to three decimals, half away from zero, without trailing zeros.
std::string FormataQuantidade(const db::Value& quantidade);

}  // namespace veldorin::data
