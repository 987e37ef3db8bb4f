// A dataset read from a record file: the client-dataset XML format that the pharmacy system's
// other programs write (<DATAPACKET> with <METADATA><FIELDS><FIELD attrname= fieldtype= WIDTH=>
// and <ROWDATA><ROW field="value" .../>). Read-only here. A file that is missing or not in that
// format fails Open with EDatabaseError naming the file. GUI thread only.
#pragma once
#include <string>

#include "platform/db/DataSet.h"

namespace veldorin::db {

class TRecordFileDataSet final : public TDataSet {
 public:
  explicit TRecordFileDataSet(std::string name, std::string file_name = "");

  std::string FileName;  // Windows-style name, mapped by the path layer
  bool CanModify() const override { return false; }

 protected:
  void OpenCursor() override;
};

}  // namespace veldorin::db
