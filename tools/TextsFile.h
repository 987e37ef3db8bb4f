// A program's own customizable texts, kept as a text file beside its sources and packed into its
// stored options: one "index=text" a line (UTF-8), "\n" in a text for a line break, lines
// starting with "#" and blank lines ignored.
#pragma once
#include <string>

#include "crash/core/EOptions.h"

namespace veldorin::tools {

// Sets the file's texts in the options. Returns false, with the line at fault in `error`, when a
// line is not "index=text" with an index of the texts.
bool ReadTextsFile(const std::string& path, crash::TZorvakModuleOptions& options, std::string& error);

}  // namespace veldorin::tools
