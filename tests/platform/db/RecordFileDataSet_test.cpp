/*
 * Checks that TRecordFileDataSet reads an XML data packet from a Windows path mapped under the
 * program folder. It reads the field widths and the rows, unescapes entities, and opens the
 * dataset read-only. A missing file, or a file that is not a packet, makes Open throw
 * EDatabaseError naming the path and leaves the dataset inactive.
 */
#include "platform/db/RecordFileDataSet.h"

#include <gtest/gtest.h>

#include "platform/win/Paths.h"
#include "tests/support/TempDir.h"

namespace veldorin::db {
namespace {

TEST(RecordFileDataSet, ReadsFieldsAndRowsOfAPacket) {
  test::TempDir dir;
  // With the program folder at the temp dir, C:\QorSNGPC2\TipoDoc.Xml resolves to the drives/c
  // file written below.
  win::ScopedProgramFolder folder(dir.path().string());
  std::string packet =
      "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"Codigo\" fieldtype=\"i4\"/><FIELD attrname=\"Descricao\" fieldtype=\"string\" WIDTH=\"50\"/>"
      "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Codigo=\"1\" Descricao=\"Carteira de identidade\"/>"
      "<ROW Codigo=\"2\" Descricao=\"Registro &amp; \xD3rg\xE3o &quot;X&quot;\"/></ROWDATA></DATAPACKET>";
  test::WriteBytes(dir / "drives/c/QorSNGPC2/TipoDoc.Xml", packet);
  TRecordFileDataSet tipo("TipoDoc", "C:\\QorSNGPC2\\TipoDoc.Xml");
  tipo.Open();
  ASSERT_EQ(tipo.RecordCount(), 2);
  // The FIELD's WIDTH attribute becomes the field's Size.
  EXPECT_EQ(tipo.FieldByName("Descricao").Size(), 50);
  tipo.Last();
  EXPECT_EQ(tipo.FieldByName("Codigo").AsInteger(), 2);
  EXPECT_EQ(tipo.FieldByName("Descricao").AsString(), "Registro & Órgão \"X\"");
  EXPECT_FALSE(tipo.CanModify());
}

TEST(RecordFileDataSet, AMissingOrForeignFileFailsOpenNamingIt) {
  test::TempDir dir;
  win::ScopedProgramFolder folder(dir.path().string());
  test::WriteBytes(dir / "drives/c/x/outro.xml", "<html></html>");
  // The first path has no file behind it, and the second holds HTML rather than a DATAPACKET.
  for (const char* name : {"C:\\QorSNGPC2\\TipoDoc.Xml", "C:\\x\\outro.xml"}) {
    TRecordFileDataSet d("TipoDoc", name);
    try {
      d.Open();
      ADD_FAILURE();
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    EXPECT_FALSE(d.Active());
  }
}

}  // namespace
}  // namespace veldorin::db
