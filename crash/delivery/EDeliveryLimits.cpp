/*
 * Lets an environment variable shorten a delivery time bound: only a whole decimal number from 1
 * to bound replaces it, so "500" with bound 30000 gives 500.
 */
#include "crash/delivery/EDeliveryLimits.h"

#include <cerrno>
#include <cstdlib>

namespace veldorin::crash {

int DeliveryTimeoutMs(int bound) {
  const char* text = std::getenv("VELDORIN_TEST_SEND_TIMEOUT_MS");
  if (!text || !*text) return bound;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0 || value > bound) return bound;
  return static_cast<int>(value);
}

}  // namespace veldorin::crash
