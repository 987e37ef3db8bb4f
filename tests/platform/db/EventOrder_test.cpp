// The dataset events fire in the class library's order: every scenario of event_scenarios.txt
// runs on our dataset and on Free Pascal's TBufDataset (compiled and run by the test), and the
// two logs must be equal.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/db/DataSet.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace veldorin::db {
namespace {

// A dataset of ID/NAME rows held in memory.
class MemDataSet final : public TDataSet {
 public:
  // The constructor stores the number of rows that opening will load.
  explicit MemDataSet(int rows) : TDataSet("Mem"), rows_(rows) {}

 protected:
  void OpenCursor() override {
    DefineFields({{"ID", FieldType::Integer, 0, 0, false}, {"NAME", FieldType::String, 20, 0, false}});
    // Row i gets ID i and NAME "row" followed by i, so 3 rows give IDs 1 to 3.
    for (int i = 1; i <= rows_; ++i) AddLoadedRecord({Value(i), Value("row" + std::to_string(i))});
  }

 private:
  int rows_;
};

std::string Trim(const std::string& s) {
  // Only spaces are trimmed. A text made only of spaces becomes empty.
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A scenario line has the form name|rows|ops, with the operations separated by blanks. The result
// is one line in the same format the Pascal program prints.
std::string RunOurs(const std::string& line) {
  std::stringstream parts(line);
  std::string name, rows, ops;
  std::getline(parts, name, '|');
  std::getline(parts, rows, '|');
  std::getline(parts, ops);
  MemDataSet d(std::stoi(rows));
  std::string log;
  bool cancel_after_insert = false;
  // Each handler captures the label pointer, which is safe here because every label is a string
  // literal. It appends the label to log, separated by a space.
  auto add = [&](const char* e) { return [&log, e](TDataSet&) { log += (log.empty() ? "" : " ") + std::string(e); }; };
  d.BeforeOpen = add("BeforeOpen"); d.AfterOpen = add("AfterOpen");
  d.BeforeClose = add("BeforeClose"); d.AfterClose = add("AfterClose");
  d.BeforeInsert = add("BeforeInsert");
  d.AfterInsert = [&](TDataSet& ds) {
    log += (log.empty() ? "" : " ") + std::string("AfterInsert");
    // Once "cancelafterinsert" has been read, every later insert is cancelled from inside
    // AfterInsert.
    if (cancel_after_insert) ds.Cancel();
  };
  d.BeforeEdit = add("BeforeEdit"); d.AfterEdit = add("AfterEdit");
  d.BeforePost = add("BeforePost"); d.AfterPost = add("AfterPost");
  d.BeforeCancel = add("BeforeCancel"); d.AfterCancel = add("AfterCancel");
  d.BeforeDelete = add("BeforeDelete"); d.AfterDelete = add("AfterDelete");
  d.BeforeScroll = add("BeforeScroll"); d.AfterScroll = add("AfterScroll");
  d.OnNewRecord = add("OnNewRecord");
  std::stringstream opstream(ops);
  std::string op;
  int counter = 0;
  try {
    while (opstream >> op) {
      if (op == "open") d.Open();
      else if (op == "close") d.Close();
      else if (op == "clear") log.clear();
      else if (op == "first") d.First();
      else if (op == "last") d.Last();
      else if (op == "next") d.Next();
      else if (op == "prior") d.Prior();
      else if (op == "insert") d.Insert();
      else if (op == "append") d.Append();
      else if (op == "edit") d.Edit();
      else if (op == "post") d.Post();
      else if (op == "cancel") d.Cancel();
      else if (op == "delete") d.Delete();
      else if (op == "cancelafterinsert") cancel_after_insert = true;
      else if (op == "set") {
        ++counter;
        d.FieldByName("ID").SetAsInteger(100 + counter);
        d.FieldByName("NAME").SetAsString("new" + std::to_string(counter));
      } else ADD_FAILURE() << "unknown operation " << op;
    }
  } catch (const EDatabaseError&) {
    log += " error";
  }
  // The map covers only these four states. at() throws for any other state.
  static const std::map<TDataSetState, const char*> states = {
      {TDataSetState::dsBrowse, "browse"}, {TDataSetState::dsEdit, "edit"},
      {TDataSetState::dsInsert, "insert"}, {TDataSetState::dsInactive, "inactive"}};
  return Trim(name) + ": " + log + " | count=" + std::to_string(d.RecordCount()) + " bof=" +
         (d.Bof() ? "1" : "0") + " eof=" + (d.Eof() ? "1" : "0") + " " + states.at(d.State());
}

// The test compiles the Pascal program in a temporary directory and runs it over the same scenario
// file. Each of its output lines is then compared with ours, in order.
TEST(DataSetEvents, FireInTheOrderOfAnIndependentImplementation) {
  auto scenarios = test::SourceDir() / "tests/platform/db/event_scenarios.txt";
  test::TempDir dir;
  auto build = test::RunCommand("cd " + test::ShellQuote(dir.path().string()) + " && fpc -O1 -FE. " +
                                test::ShellQuote((test::SourceDir() / "tests/platform/db/event_order.pas").string()) +
                                " > fpc.log 2>&1");
  // A failed build shows the compiler's log.
  ASSERT_EQ(build.exitCode, 0) << test::ReadBytes(dir / "fpc.log");
  auto oracle = test::RunCommand(test::ShellQuote((dir / "event_order").string()) + " " +
                                 test::ShellQuote(scenarios.string()));
  ASSERT_EQ(oracle.exitCode, 0);
  std::stringstream expected(oracle.out);
  std::ifstream in(scenarios);
  std::string line, want;
  int count = 0;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are skipped here. The Pascal program must skip the
    // same lines for the outputs to stay aligned.
    if (line.empty() || line[0] == '#') continue;
    ASSERT_TRUE(std::getline(expected, want)) << "oracle has no line for " << line;
    EXPECT_EQ(RunOurs(line), want);
    ++count;
  }
  // At least 20 scenarios must run, so an emptied scenario file cannot pass.
  EXPECT_GE(count, 20);
}

}  // namespace
}  // namespace veldorin::db
