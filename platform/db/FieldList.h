// Field lists as the class library writes them: names separated by ';' ("ESTACAO;NPEDIDO").
#pragma once
#include <string>
#include <vector>

namespace veldorin::db {

std::vector<std::string> SplitFieldList(const std::string& list);

}  // namespace veldorin::db
