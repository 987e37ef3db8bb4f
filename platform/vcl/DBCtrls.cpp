/*
 * Binds single controls to one field of a dataset and drives the edit, combo box, label and
 * navigator built on those bindings. A TFieldDataLink hears dataset events: record, scroll and
 * state events call OnDataChange so the control shows the field again, and deUpdateRecord calls
 * OnUpdateData so the control's pending text goes into the field through SetFieldText. Typing
 * calls Edit to put the dataset in edit state and marks the link modified; leaving the control
 * runs UpdateRecord. The in_edit_ and in_update_ flags keep events raised by the link's own Edit
 * or write from resetting the text the user typed. The navigator recomputes every button's enabled
 * state on each event of its own link.
 */
#include "platform/vcl/DBCtrls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/QtGlue.h"

namespace veldorin::vcl {

using db::TDataEvent;
using db::TDataSetState;
using glue::Q;

// ---- the field link ----

db::TField* TFieldDataLink::Field() const {
  // Null when there is no dataset, when it is inactive or when FieldName names no field; every
  // caller here tests for null.
  db::TDataSet* ds = DataSet();
  return ds && ds->Active() ? ds->FindField(FieldName) : nullptr;
}

// Insert counts as editing as well, so a freshly inserted record takes typing without another Edit
// call.
bool TFieldDataLink::Editing() const {
  db::TDataSet* ds = DataSet();
  return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

// Returns false when there is no dataset, it is inactive or the field is missing; otherwise it
// reports the state the dataset is in afterwards, so a dataset that stays in browse after
// ds->Edit() also gives false.
bool TFieldDataLink::Edit() {
  db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || !Field()) return false;
  if (!Editing()) {
    // The control's text is the user's: the record change this causes must not replace it.
    in_edit_ = true;
    // The guard clears in_edit_ even when ds->Edit() throws, so a failed Edit cannot leave resets
    // suppressed.
    struct Done {
      bool& f;
      ~Done() { f = false; }
    } done{in_edit_};
    // Record and state events this raises reach DataEvent while in_edit_ is set and skip Reset.
    ds->Edit();
  }
  return Editing();
}

void TFieldDataLink::UpdateRecord() {
  // Nothing is written when nothing was typed since the last reset or write, or when the control
  // has no write handler (TDBText sets none).
  if (!modified_ || !OnUpdateData) return;
  // While set, the deFieldChange raised by this very write does not call Reset and re-show the
  // field.
  in_update_ = true;
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{in_update_};
  OnUpdateData();
  // Cleared only after OnUpdateData returns: when SetFieldText refuses the text and throws, the
  // change stays pending and the next exit or post tries it again.
  modified_ = false;
}

// Clears the pending flag before re-showing, so the displayed value and the flag agree.
void TFieldDataLink::Reset() {
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::DataEvent(TDataEvent event, db::TField* field) {
  switch (event) {
    case TDataEvent::deUpdateRecord:
      UpdateRecord();
      break;
    case TDataEvent::deFieldChange:
      // Only a change to this link's own field re-shows it, and not one made by the link's own
      // write.
      if (field && field == Field() && !in_update_) Reset();
      break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deUpdateState:
      // A keystroke that enters edit state raises these events while in_edit_ is set, so the typed
      // text survives.
      if (!in_edit_ && !in_update_) Reset();
      // State changes also reach OnActiveChange, after any reset.
      if (event == TDataEvent::deUpdateState && OnActiveChange) OnActiveChange();
      break;
    default:
      break;
  }
}

bool IsValidChar(const db::TField& field, char key) {
  // Control characters below 32 always pass, so editing keys keep working in every field.
  if (static_cast<unsigned char>(key) < 32) return true;
  switch (field.DataType()) {
    case db::FieldType::Smallint: case db::FieldType::Integer: case db::FieldType::Largeint:
      return (key >= '0' && key <= '9') || key == '+' || key == '-';
    case db::FieldType::BCD: case db::FieldType::Float:
      // The comma is the decimal separator the clerks type; the point is taken as well.
      return (key >= '0' && key <= '9') || key == '+' || key == '-' || key == '.' || key == ',';
    default:
      // Every other field type, such as strings and dates, takes any key here; a wrong date is
      // caught later by SetFieldText.
      return true;
  }
}

void RefuseKey(const db::TField& field, char key) {
  // Example: ',' typed in an Integer field shows the message; 'x' typed there only beeps.
  const bool inteiro = field.DataType() == db::FieldType::Smallint || field.DataType() == db::FieldType::Integer ||
                       field.DataType() == db::FieldType::Largeint;
  // A decimal separator dropped with a beep would turn "0,5" into 5 unseen.
  if (inteiro && (key == ',' || key == '.')) ShowMessage("Este campo aceita somente números inteiros.");
  else Beep();
}

namespace {

// A sign, digits and at most one decimal point among them.
bool WrittenAsNumber(const std::string& text) {
  // Skips one leading sign. Examples: "-1.5" is true, "+" is false (no digit), "1.2.3" fails at
  // the second point, "1e5" fails at 'e'.
  size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') digits = true;
    else if (text[i] == '.' && !point) point = true;
    else return false;
  }
  return digits;
}

}  // namespace

void SetFieldText(db::TField& field, const std::string& text) {
  std::string valor = text;
  if (field.DataType() == db::FieldType::BCD || field.DataType() == db::FieldType::Float)
    std::replace(valor.begin(), valor.end(), ',', '.');
  try {
    field.SetAsString(valor);
  } catch (const win::EConvertError& e) {
    switch (field.DataType()) {
      case db::FieldType::Date: case db::FieldType::Time: case db::FieldType::DateTime:
        // The message quotes the text as typed, not the comma-swapped one.
        ShowMessage("'" + text + "' não é uma data válida.");
        break;
      default:
        // A number the field cannot hold has the field's own message (its limit).
        ShowMessage(WrittenAsNumber(valor) ? e.Message() : "'" + text + "' não é um número válido.");
        break;
    }
    // After the message the write is abandoned with EAbort; UpdateRecord and the grid's
    // CommitEditor then keep the text pending.
    throw win::EAbort();
  }
}

namespace {

// The keys with which the class library's data-aware boxes start editing the record.
bool StartsEdit(char key) {
  // Three control codes and every printable character; other control keys pass without touching
  // the dataset.
  return key == 8 || key == 22 || key == 24 || static_cast<unsigned char>(key) >= 32;
}

}  // namespace

// ---- TDBEdit ----

TDBEdit::TDBEdit(std::string name, TForm& form, TWinControl* parent) : TEdit(std::move(name), form, parent) {
  // The lambdas capture this; the link is a member, so it never outlives the control.
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (db::TField* f = link_.Field()) SetFieldText(*f, Text());
  };
}

// FieldName is set before the source, so Field() already resolves when ShowField runs and the
// value shows at once.
void TDBEdit::SetDataBinding(db::TDataSource* source, const std::string& field) {
  link_.FieldName = field;
  link_.SetDataSource(source);
  ShowField();
}

void TDBEdit::ShowField() {
  db::TField* f = link_.Field();
  // An unbound or inactive link shows an empty box.
  SetText(f ? f->AsString() : "");
}

void TDBEdit::UserChanged() {
  // Text changes made while setting_text_ is set do not start editing.
  if (setting_text_) return;
  // The change is marked pending whatever Edit returns.
  if (!link_.Editing()) link_.Edit();
  link_.Modified();
}

void TDBEdit::DoExitDefault() {
  try {
    link_.UpdateRecord();
  } catch (...) {
    // On a refused text the whole text is selected for retyping and the exception goes on to the
    // caller.
    SelectAll();
    throw;
  }
}

bool TDBEdit::DefaultKeyDown(int key, TShiftState shift) {
  // Delete and Shift+Insert put the record in edit state; returning false lets the box still
  // handle the key.
  if (!ReadOnly() && (key == VK_DELETE || (key == VK_INSERT && (shift & ssShift)))) link_.Edit();
  return false;
}

bool TDBEdit::DefaultKeyPress(char key) {
  // Escape passes on when nothing is pending; otherwise it restores the field's value and is
  // consumed.
  if (key == 27) {
    if (!link_.IsModified()) return false;
    link_.Reset();
    SelectAll();
    return true;
  }
  if (!StartsEdit(key)) return false;
  // A box that cannot edit its record takes no typing.
  if (ReadOnly() || !link_.Edit()) return true;
  // Example: in an Integer field '-' passes, 'x' is refused with a beep.
  if (db::TField* f = link_.Field(); f && !IsValidChar(*f, key)) {
    RefuseKey(*f, key);
    return true;
  }
  return false;
}

// ---- TDBComboBox ----

TDBComboBox::TDBComboBox(std::string name, TForm& form, TWinControl* parent, TComboBoxStyle style)
    : TComboBox(std::move(name), form, parent, style) {
  // Same wiring as TDBEdit: show on record changes, write the text on update.
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (db::TField* f = link_.Field()) SetFieldText(*f, Text());
  };
}

void TDBComboBox::SetDataBinding(db::TDataSource* source, const std::string& field) {
  link_.FieldName = field;
  link_.SetDataSource(source);
  ShowField();
}

void TDBComboBox::ShowField() {
  db::TField* f = link_.Field();
  SetText(f ? f->AsString() : "");
}

void TDBComboBox::UserChanged() {
  if (setting_text_) return;
  if (!link_.Editing()) link_.Edit();
  link_.Modified();
}

// Writes the pending text on exit; any refusal exception goes on to the caller.
void TDBComboBox::DoExitDefault() { link_.UpdateRecord(); }

bool TDBComboBox::DefaultKeyPress(char key) {
  if (key == 27) {
    if (!link_.IsModified()) return false;
    link_.Reset();
    return true;
  }
  if (!StartsEdit(key)) return false;
  // Here ReadOnly is the combo box's own public field.
  if (ReadOnly || !link_.Edit()) return true;
  return false;
}

// ---- TDBText ----

TDBText::TDBText(std::string name, TForm& form, TWinControl* parent)
    : TControl(std::move(name), form, parent, new QLabel(parent ? parent->Widget() : form.Widget())) {
  // The label is only ever filled from the field; with no OnUpdateData set, deUpdateRecord writes
  // nothing for it.
  link_.OnDataChange = [this] {
    db::TField* f = link_.Field();
    static_cast<QLabel*>(Widget())->setText(Q(f ? f->AsString() : ""));
  };
  WatchMouse();
}

void TDBText::SetDataBinding(db::TDataSource* source, const std::string& field) {
  link_.FieldName = field;
  link_.SetDataSource(source);
  // Reset calls OnDataChange, filling the label at once.
  link_.Reset();
}

std::string TDBText::Text() const { return glue::S(static_cast<QLabel*>(Widget())->text()); }

// ---- TDBNavigator ----

class TDBNavigator::Link final : public db::TDataLink {
 public:
  explicit Link(TDBNavigator& nav) : nav_(nav) {}
  // Every event, of any kind, recomputes all buttons.
  void DataEvent(TDataEvent, db::TField*) override { nav_.UpdateButtons(); }

 private:
  TDBNavigator& nav_;
};

TDBNavigator::TDBNavigator(std::string name, TForm& form, TWinControl* parent)
    : TWinControl(std::move(name), form, parent, new QWidget(parent ? parent->Widget() : form.Widget())),
      link_(std::make_unique<Link>(*this)) {
  Widget()->setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(Widget());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Ten glyphs whose index order is the TNavigateBtn order, as the casts in the click handler and
  // UpdateButtons assume.
  static const char* const kGlyphs[] = {"|<", "<", ">", ">|", "+", "-", "^", "OK", "X", "R"};
  for (int i = 0; i < 10; ++i) {
    auto* b = new QToolButton(Widget());
    b->setText(kGlyphs[i]);
    // The buttons take no focus, so clicking one leaves the focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
    buttons_.push_back(b);
    QObject::connect(b, &QToolButton::clicked, Context(), [this, i] {
      // i is captured by value, so each button's lambda runs its own TNavigateBtn.
      Dispatch([this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
    });
  }
  TabStop = false;
  // With no data source yet every button starts disabled.
  UpdateButtons();
}

// Defined here, where Link is complete, so the unique_ptr can delete it.
TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

// Example: a non-empty modifiable dataset in dsEdit enables Insert, Delete, Post, Cancel and
// Refresh, disables Edit, and enables the move buttons by Bof and Eof.
bool TDBNavigator::ButtonEnabled(TNavigateBtn button) const {
  db::TDataSet* ds = link_->DataSet();
  if (!ds || !ds->Active()) return false;
  const bool editing = ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
  const bool can_modify = ds->CanModify();
  switch (button) {
    case TNavigateBtn::nbFirst: case TNavigateBtn::nbPrior: return !ds->Bof();
    case TNavigateBtn::nbNext: case TNavigateBtn::nbLast: return !ds->Eof();
    case TNavigateBtn::nbInsert: return can_modify;
    case TNavigateBtn::nbDelete: return can_modify && !ds->IsEmpty();
    case TNavigateBtn::nbEdit: return can_modify && !editing;
    case TNavigateBtn::nbPost: case TNavigateBtn::nbCancel: return editing;
    case TNavigateBtn::nbRefresh: return true;
  }
  // Reached only for values outside the enumerated buttons.
  return false;
}

void TDBNavigator::UpdateButtons() {
  for (size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setEnabled(ButtonEnabled(static_cast<TNavigateBtn>(i)));
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  db::TDataSet* ds = link_->DataSet();
  if (ds && ds->Active()) {
    switch (button) {
      case TNavigateBtn::nbFirst: ds->First(); break;
      case TNavigateBtn::nbPrior: ds->Prior(); break;
      case TNavigateBtn::nbNext: ds->Next(); break;
      case TNavigateBtn::nbLast: ds->Last(); break;
      case TNavigateBtn::nbInsert: ds->Insert(); break;
      case TNavigateBtn::nbDelete:
        // With ConfirmDelete a "No" answer leaves the record in place.
        if (!ConfirmDelete || Dialogs::Current().AskYesNo(SDeleteRecordQuestion) == ModalResult::Yes) ds->Delete();
        break;
      case TNavigateBtn::nbEdit: ds->Edit(); break;
      case TNavigateBtn::nbPost: ds->Post(); break;
      case TNavigateBtn::nbCancel: ds->Cancel(); break;
      case TNavigateBtn::nbRefresh:
        // Rows changed by another station are read again.
        ds->Refresh();
        break;
    }
  }
  // OnNavClick runs even when no active dataset was touched, unless events are stopped.
  if (!EventsStopped() && OnNavClick) OnNavClick(*this, button);
}

void TDBNavigator::BindEvent(const std::string& event, const THandler& handler) {
  if (event == "OnClick") {
    // OnClick takes only a navigator click handler; any other event name goes to the base control.
    if (auto* h = std::get_if<TNavClickEvent>(&handler)) OnNavClick = *h;
    else throw EInvalidOperation("Event OnClick of " + Name() + " takes a navigator click handler");
  } else {
    TWinControl::BindEvent(event, handler);
  }
}

}  // namespace veldorin::vcl
