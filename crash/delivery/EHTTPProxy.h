// The web delivery's proxy: the module-wide proxy text ("host:port") and login that the uploads
// use. Set by the send road before an upload; guarded for use from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace veldorin::crash {

// Proxy text := host + ":" + port. An empty host gives a text beginning with the colon: no proxy.
void SetHTTPProxy(const std::string& host, uint16_t port);
void SetHTTPProxyLogin(const std::string& user, const std::string& password);

std::string HTTPProxyText();
std::string HTTPProxyUser();
std::string HTTPProxyPassword();

// A proxy text that names a host (not empty and not beginning with ':').
bool IsProxyText(const std::string& text);

}  // namespace veldorin::crash
