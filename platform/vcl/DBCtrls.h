// Data-aware controls: an edit, a combo box, a text and a navigator bound to a data source and
// a field. They show the current record's value; the user's typing puts the dataset in edit
// state; the pending text is written into the field when the control is left (before OnExit)
// and when the dataset posts. GUI thread only.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DataSource.h"
#include "platform/vcl/Controls.h"

class QToolButton;

namespace veldorin::vcl {

// The link of one control to one field: hears the dataset and writes the control's text.
class TFieldDataLink final : public db::TDataLink {
 public:
  std::function<void()> OnDataChange;   // show the field's value
  std::function<void()> OnUpdateData;   // write the control's value into the field
  std::function<void()> OnActiveChange;

  std::string FieldName;
  db::TField* Field() const;
  bool Editing() const;
  // Puts the dataset in edit state (false when it cannot be edited).
  bool Edit();
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Writes a pending change into the field.
  void UpdateRecord();
  // Shows the field's value again, dropping the pending change.
  void Reset();

  void DataEvent(db::TDataEvent event, db::TField* field) override;

 private:
  bool modified_ = false;
  bool in_edit_ = false;
  bool in_update_ = false;
};

// The characters a field takes while typing, as the class library's fields decide: a number
// takes its digits, its sign and, with decimals, the decimal point or comma; control keys always pass.
bool IsValidChar(const db::TField& field, char key);
// Refuses a key IsValidChar did not take: a beep, or for a whole number's decimal separator a
// message saying the field takes whole units only.
void RefuseKey(const db::TField& field, char key);
// Writes a typed text into a field; a number's decimal comma is read as its point. A text the field cannot convert is refused with a message
// in the users' language and the write stops silently (EAbort): no error report follows.
void SetFieldText(db::TField& field, const std::string& text);

class TDBEdit final : public TEdit {
 public:
  TDBEdit(std::string name, TForm& form, TWinControl* parent);
  void SetDataBinding(db::TDataSource* source, const std::string& field);
  db::TDataSource* DataSource() const { return link_.DataSource(); }
  const std::string& DataField() const { return link_.FieldName; }
  TFieldDataLink& DataLink() { return link_; }

  void DoExitDefault() override;
  bool DefaultKeyDown(int key, TShiftState shift) override;
  bool DefaultKeyPress(char key) override;

 protected:
  void UserChanged() override;

 private:
  void ShowField();
  TFieldDataLink link_;
};

class TDBComboBox final : public TComboBox {
 public:
  TDBComboBox(std::string name, TForm& form, TWinControl* parent, TComboBoxStyle style);
  void SetDataBinding(db::TDataSource* source, const std::string& field);
  TFieldDataLink& DataLink() { return link_; }
  bool ReadOnly = false;

  void DoExitDefault() override;
  bool DefaultKeyPress(char key) override;

 protected:
  void UserChanged() override;

 private:
  void ShowField();
  TFieldDataLink link_;
};

// Shows a field's value.
class TDBText final : public TControl {
 public:
  TDBText(std::string name, TForm& form, TWinControl* parent);
  void SetDataBinding(db::TDataSource* source, const std::string& field);
  std::string Text() const;

 private:
  TFieldDataLink link_;
};

// A row of buttons that move and edit the bound dataset. OnClick runs after the button's
// action, with the button.
class TDBNavigator final : public TWinControl {
 public:
  TDBNavigator(std::string name, TForm& form, TWinControl* parent);
  ~TDBNavigator() override;
  void SetDataSource(db::TDataSource* source);
  // Runs a button as a click does.
  void BtnClick(TNavigateBtn button);
  // Whether a button is enabled in the dataset's present state.
  bool ButtonEnabled(TNavigateBtn button) const;
  TNavClickEvent OnNavClick;
  // Delete asks first, as in the class library.
  bool ConfirmDelete = true;
  void BindEvent(const std::string& event, const THandler& handler) override;

 private:
  class Link;
  void UpdateButtons();
  std::unique_ptr<Link> link_;
  std::vector<QToolButton*> buttons_;  // owned by the navigator's widget
};

}  // namespace veldorin::vcl
