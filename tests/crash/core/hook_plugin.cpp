// A library the hook probe loads with dlopen after its hooks are in place: its own import of
// __cxa_throw must be patched too.
#include <stdexcept>

extern "C" __attribute__((visibility("default"))) int plugin_throw_and_catch(int value) {
  try {
    throw std::runtime_error("from the plugin");
  } catch (const std::exception&) {
    return value;
  }
}
