// What every data module does with its connections: the stored parameters, the client
// library from "CaminhoGDS.txt", and the database name from the settings file.
#pragma once
#include <string>

#include "platform/db/SQLConnection.h"

namespace veldorin::data {

// The fixed database paths on the central server.
inline constexpr const char* kCaminhoDados = "C:\\veldorin\\dados\\veldorin.bd";
inline constexpr const char* kCaminhoInterfac = "C:\\veldorin\\interfac\\veldorin.bd";
inline constexpr const char* kCaminhoBkpPed = "C:\\veldorin\\BKPPED\\veldorin.bd";

// Fills a connection with the stored parameters every data module gives its connections.
// `server_charset` is "win1252" or empty; `database` the stored database name.
void PreparaConexao(db::TSQLConnection& connection, const std::string& connection_name,
                    const std::string& server_charset, const std::string& database);

// Steps of the creation event on a module's main connection: close it, take the client
// library's folder from "CaminhoGDS.txt" when the file names one, close again and set the
// database name to host + ":" + path.
void ApontaConexao(db::TSQLConnection& connection, const std::string& host, const std::string& path);

// The client library named by the first line of "CaminhoGDS.txt" in the program folder (cut to
// 100 characters, one separator added when missing), or "" when there is no such line.
std::string BibliotecaCliente();

}  // namespace veldorin::data
