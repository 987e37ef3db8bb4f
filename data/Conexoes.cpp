/*
 * Prepares database connections: fixed driver parameters, a client library found through a text
 * file in the program folder, and a database address of host plus path.
 */
#include "data/Conexoes.h"

#include "platform/win/Cp1252.h"
#include "platform/win/TextFile.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

// Replaces the whole parameter list, so any parameter set earlier is lost; the vendor library
// starts as "gds32.dll".
void PreparaConexao(db::TSQLConnection& connection, const std::string& connection_name,
                    const std::string& server_charset, const std::string& database) {
  connection.ConnectionName = connection_name;
  connection.DriverName = "Interbase";
  connection.VendorLib = "gds32.dll";
  connection.LoginPrompt = false;
  // "Database" is the second line: the close of a requisition prints it.
  connection.Params = {
      "DriverName=Interbase",
      "Database=" + database,
      "RoleName=RoleName",
      "User_Name=sysdba",
      "Password=quillwort",
      "ServerCharSet=" + server_charset,
      "SQLDialect=3",
      "BlobSize=-1",
      "CommitRetain=False",
      "WaitOnLocks=True",
      "ErrorResourceFile=",
      "LocaleCode=0000",
      "Interbase TransIsolation=ReadCommited",
      "Trim Char=False",
  };
}

std::string BibliotecaCliente() {
  auto line = win::ReadFirstLine(startup::Config().PastaPrograma() + "CaminhoGDS.txt");
  // A missing file or an empty first line yields "", and callers keep their current library.
  if (!line || line->empty()) return {};
  std::string folder = win::Utf8Left(*line, 100);
  // A folder "C:\gds" becomes "C:\gds\GDS32.DLL".
  if (folder.back() != '\\') folder += '\\';
  return folder + "GDS32.DLL";
}

void ApontaConexao(db::TSQLConnection& connection, const std::string& host, const std::string& path) {
  connection.Close();
  // The vendor library changes only when the file names a folder.
  if (std::string lib = BibliotecaCliente(); !lib.empty()) connection.VendorLib = lib;
  connection.Close();
  // A host "srv" and path "C:\db.bd" give "srv:C:\db.bd".
  connection.SetParam("DataBase", host + ":" + path);
}

}  // namespace veldorin::data
