// The multipart HTTP/HTTPS upload of the report files with custom form fields. Runs on the
// sending thread and blocks; never raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crash/delivery/EUploadProgress.h"

namespace veldorin::crash {

// The code an upload gives when the server's status is not a number.
inline constexpr int32_t kHTTPStatusNotANumber = 0x7FFFFFFF;

// Posts the fields ("Name=Value" lines) and every existing file i as "zv_upload_file_<i>" under
// uploadNames[i] to host:port/path (port 0: 80, or 443 when secure). Result: 0 when the server
// answered 200; -1 when the internet layer is missing; an internet error number; the HTTP status;
// or kHTTPStatusNotANumber. errorText gets the status text or the error's text.
int32_t HTTPUploadFiles(const std::string& host, const std::string& path, const std::string& user,
                        const std::string& password, uint16_t port, bool secure, const TUploadProgress& progress,
                        const std::vector<std::string>& fields, const std::vector<std::string>& uploadNames,
                        const std::vector<std::string>& files, std::string& errorText);

}  // namespace veldorin::crash
