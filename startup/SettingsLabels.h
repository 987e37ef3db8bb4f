// The label table of the settings file (see SettingsLabels.cpp).
#pragma once
#include <string>
#include <vector>

namespace veldorin::startup {

enum class SettingKind { Text, Integer };

struct SettingLabel {
  const char* text;    // without the dots and the colon
  size_t capacity;     // characters kept of the trimmed value
  SettingKind kind;
};

const std::vector<SettingLabel>& SettingLabels();

}  // namespace veldorin::startup
