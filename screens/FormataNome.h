// The name formatter, which the data module's save rule also applies to the requester, under the
// screens' own name.
#pragma once
#include "data/FormataNome.h"

namespace veldorin::screens {

using data::FormataNome;

}  // namespace veldorin::screens
