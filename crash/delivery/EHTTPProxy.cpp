/*
 * Holds the proxy text and proxy login in a function-local static behind one mutex. Setters
 * replace the fields under the lock, and getters return copies taken under it, so a reader never
 * sees a string half-written.
 */
#include "crash/delivery/EHTTPProxy.h"

#include <mutex>

namespace veldorin::crash {

namespace {

struct ProxySettings {
  std::mutex lock;
  std::string text;
  std::string user;
  std::string password;
};

ProxySettings& Settings() {
  static ProxySettings settings;
  return settings;
}

}  // namespace

void SetHTTPProxy(const std::string& host, uint16_t port) {
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  // A port of 0 still gives "host:0"; an empty host gives ":port", which IsProxyText rejects.
  s.text = host + ":" + std::to_string(port);
}

void SetHTTPProxyLogin(const std::string& user, const std::string& password) {
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  s.user = user;
  s.password = password;
}

std::string HTTPProxyText() {
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  return s.text;
}

std::string HTTPProxyUser() {
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  return s.user;
}

std::string HTTPProxyPassword() {
  auto& s = Settings();
  std::lock_guard guard(s.lock);
  return s.password;
}

bool IsProxyText(const std::string& text) { return !text.empty() && text.front() != ':'; }

}  // namespace veldorin::crash
