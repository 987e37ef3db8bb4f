// The FTP upload of the report files (passive, binary). Runs on the sending thread and blocks;
// never raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crash/delivery/EUploadProgress.h"

namespace veldorin::crash {

// Writes every existing file i to folder + the file-name part of uploadNames[i] on host:port
// (port 0: 21), logged in as user. Result: 0, -1 when the internet layer is missing, or an
// internet error number; errorText gets the server's last reply or the error's text.
int32_t FTPUploadFile(const std::string& host, const std::string& folder, const std::string& user,
                      const std::string& password, uint16_t port, const TUploadProgress& progress,
                      const std::vector<std::string>& uploadNames, const std::vector<std::string>& files,
                      std::string& errorText);

}  // namespace veldorin::crash
