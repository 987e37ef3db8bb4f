// The screenshot of one report: "Screenshot.png" in a folder of the report's own (made afresh in
// the temporary folder, owner only), written 0600 and never through a link. Only a screenshot
// taken for this report is sent; the folder goes, with the file, when the last holder of the
// report lets go of it. Another user or another desk cannot plant or read it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace veldorin::crash {

class TReportScreenshot final {
 public:
  // Makes the report's folder and lets `save` write the picture at File(); null (and no folder
  // left) when the folder cannot be made or the picture was not written.
  static std::shared_ptr<const TReportScreenshot> Take(const std::function<bool(const std::string& file)>& save);
  ~TReportScreenshot();
  TReportScreenshot(const TReportScreenshot&) = delete;
  TReportScreenshot& operator=(const TReportScreenshot&) = delete;

  const std::string& File() const { return file_; }
  const std::string& Folder() const { return folder_; }

 private:
  explicit TReportScreenshot(std::string folder);
  std::string folder_;
  std::string file_;
};

// Writes bytes into a new file: created 0600, never through a link nor over an existing file.
// False (and no file left) when that cannot be done whole.
bool WriteNewPrivateFile(const std::string& file, std::string_view bytes);

}  // namespace veldorin::crash
