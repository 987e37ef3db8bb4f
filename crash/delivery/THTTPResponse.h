// The result of the last request of an HTTP connection.
#pragma once

#include <cstdint>
#include <string>

namespace veldorin::crash {

class THTTPResponse {
 public:
  virtual ~THTTPResponse() = default;

  // Copies every field; a null source is a programming error (std::invalid_argument).
  virtual void Assign(const THTTPResponse* source);
  // Zeroes the numbers and empties the texts.
  virtual void Clear();

  int32_t StatusCode = 0;
  std::string StatusText;
  std::string Headers;   // the raw header text
  std::string Body;
  std::string FileName;  // the last path part of the final resource
  int32_t ErrorCode = 0;
  std::string ErrorText;
};

}  // namespace veldorin::crash
