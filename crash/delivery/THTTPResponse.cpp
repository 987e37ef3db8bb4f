/*
 * Copies and resets a response's status, header text, body, file name and error fields.
 */
#include "crash/delivery/THTTPResponse.h"

#include <stdexcept>

namespace veldorin::crash {

void THTTPResponse::Assign(const THTTPResponse* source) {
  // The check comes before any copy, so a null source leaves the target unchanged.
  if (!source) throw std::invalid_argument("Cannot assign a THTTPResponse class to a NIL value.");
  StatusCode = source->StatusCode;
  StatusText = source->StatusText;
  Headers = source->Headers;
  Body = source->Body;
  FileName = source->FileName;
  ErrorCode = source->ErrorCode;
  ErrorText = source->ErrorText;
}

void THTTPResponse::Clear() {
  StatusCode = 0;
  StatusText.clear();
  Headers.clear();
  Body.clear();
  FileName.clear();
  ErrorCode = 0;
  ErrorText.clear();
}

}  // namespace veldorin::crash
