/*
 * Builds each control on a Qt widget parented to its form or its parent control. It routes Qt's
 * signals and events into the control's handlers through Dispatch, so an exception from a handler
 * never reaches Qt's loop. TControl keeps visibility, enabled state, colour and caption, and
 * installs an event filter for popup menus; WatchMouse swaps that filter for one that also reports
 * clicks. Handlers are bound by event name through a BindEvent chain that runs from the derived
 * class down to TControl.
 */
#include "platform/vcl/Controls.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cctype>

#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/QtGlue.h"

namespace veldorin::vcl {

using glue::Q;
using glue::S;

namespace {

// Controls without a parent are placed directly on the form's own widget.
QWidget* ParentWidget(TForm& form, TWinControl* parent) {
  return parent ? parent->Widget() : form.Widget();
}

// Always throws, both for an unknown event name and for a handler of the wrong kind.
[[noreturn]] void NoSuchEvent(const TComponent& c, const std::string& event) {
  throw EInvalidOperation("Event " + event + " of " + c.Name() + " cannot take this handler");
}

// Copies the handler only when the variant holds exactly the slot's type F; a TKeyEvent bound to
// OnClick, a TNotifyEvent, throws instead of being converted.
template <typename F>
void Assign(F& slot, const THandler& handler, const TComponent& c, const std::string& event) {
  if (auto* h = std::get_if<F>(&handler)) slot = *h;
  else NoSuchEvent(c, event);
}

}  // namespace

// A lone '&' is dropped and the letter after it kept, and '&&' yields one '&'. For example, "Sa&ve
// && Exit" becomes "Save & Exit", and a trailing '&' vanishes.
std::string StripAccelerators(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}

// ---- TControl ----

TControl::TControl(std::string name, TForm& form, TWinControl* parent, QWidget* widget)
    : TComponent(std::move(name)), form_(form), parent_(parent), widget_(widget),
      context_(std::make_unique<QObject>()) {
  // Joining the parent's list here, before any derived constructor runs, lets TWinControl's
  // constructor already find itself among its siblings.
  if (parent_) parent_->children_.push_back(this);
  // A right click shows the control's popup menu.
  mouse_watch_ = std::make_unique<glue::EventWatch>([this](QObject*, QEvent* e) {
    // Returning true consumes the context menu event so the widget's own menu never shows; without
    // a PopupMenu the event passes on to Qt.
    if (e->type() != QEvent::ContextMenu || !PopupMenu) return false;
    auto pos = static_cast<QContextMenuEvent*>(e)->globalPos();
    Dispatch([&] { PopupMenu->Popup(pos.x(), pos.y()); });
    return true;
  });
  widget_->installEventFilter(mouse_watch_.get());
}

// widget_ is a QPointer and reads null once the form's window has destroyed the widget, so the
// filter is removed only from a live widget.
TControl::~TControl() {
  if (widget_) widget_->removeEventFilter(mouse_watch_.get());
}

// Clicks and double clicks return false, so the widget still handles them after the handler runs;
// only the context menu is consumed.
void TControl::WatchMouse() {
  auto watch = [this](QObject*, QEvent* e) {
    if (e->type() == QEvent::ContextMenu && PopupMenu) {
      auto pos = static_cast<QContextMenuEvent*>(e)->globalPos();
      Dispatch([&] { PopupMenu->Popup(pos.x(), pos.y()); });
      return true;
    }
    if (e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && OnClick) {
      Dispatch([this] { Click(); });
    } else if (e->type() == QEvent::MouseButtonDblClick && OnDblClick) {
      Dispatch([this] { if (OnDblClick) OnDblClick(*this); });
    }
    return false;
  };
  // The old filter is removed before the assignment destroys it, and the new one is installed
  // after.
  widget_->removeEventFilter(mouse_watch_.get());
  mouse_watch_ = std::make_unique<glue::EventWatch>(watch);
  widget_->installEventFilter(mouse_watch_.get());
}

void TControl::SetVisible(bool visible) {
  // For the form itself, showing and hiding go to its window instead of to a child widget.
  if (this == &form_) {
    visible ? form_.ShowForm() : form_.HideForm();
    return;
  }
  // The form is told only on a change from visible to hidden, and before the widget hides.
  if (!visible && visible_) form_.DefocusIfInside(this);
  visible_ = visible;
  TForm::FocusGuard guard(form_);
  widget_->setVisible(visible);
}

void TControl::SetEnabled(bool enabled) {
  if (!enabled && enabled_ && this != &form_) form_.DefocusIfInside(this);
  enabled_ = enabled;
  TForm::FocusGuard guard(form_);
  widget_->setEnabled(enabled);
}

// Walks up through the parents and stops at the form, whose visibility is not checked here; the
// form counts only through Enabled().
bool TControl::Showing() const {
  for (const TControl* c = this; c && c != &form_; c = c->parent_)
    if (!c->visible_ || !c->enabled_) return false;
  return form_.Enabled();
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
}

void TControl::SetColor(TColor color) {
  color_ = color;
  QPalette palette = widget_->palette();
  // clNone goes back to a default palette, while any other colour paints the window, base and
  // button roles alike.
  if (color == clNone) {
    palette = QPalette();
  } else {
    palette.setColor(QPalette::Window, glue::ToQColor(color));
    palette.setColor(QPalette::Base, glue::ToQColor(color));
    palette.setColor(QPalette::Button, glue::ToQColor(color));
  }
  widget_->setPalette(palette);
  // A panel keeps filling its background even with clNone, so it still hides what lies beneath.
  widget_->setAutoFillBackground(color != clNone || dynamic_cast<TPanel*>(this));
}

int TControl::FontSize() const { return widget_->font().pointSize(); }

void TControl::SetFontSize(int points) {
  QFont font = widget_->font();
  font.setPointSize(points);
  widget_->setFont(font);
}

// Only stores the text; the overrides that show a caption call this first, so Caption() reads back
// what was set.
void TControl::SetCaption(const std::string& caption) { caption_ = caption; }

void TControl::Repaint() { widget_->repaint(); }

// Enabled is not checked: only a stopped program or a missing handler skips OnClick.
void TControl::Click() {
  if (!EventsStopped() && OnClick) OnClick(*this);
}

// Names must match exactly. Each derived class checks its own names first and falls back here, so
// an unknown name throws at the end of the chain.
void TControl::BindEvent(const std::string& event, const THandler& handler) {
  if (event == "OnClick") Assign(OnClick, handler, *this, event);
  else if (event == "OnDblClick") Assign(OnDblClick, handler, *this, event);
  else NoSuchEvent(*this, event);
}

// ---- TWinControl ----

TWinControl::TWinControl(std::string name, TForm& form, TWinControl* parent, QWidget* widget)
    : TControl(std::move(name), form, parent, widget) {
  // A control without a parent is neither registered with the form nor given a tab order.
  if (parent) {
    form.Register(widget, this);
    // The tab order counts the focusable siblings already present. For example, a child added
    // under a panel holding two TWinControls and one TLabel gets order 2.
    int order = 0;
    for (TControl* sibling : parent->Controls())
      if (sibling != this && dynamic_cast<TWinControl*>(sibling)) ++order;
    tab_order_ = order;
  }
}

// Only a shown form reports a focused control.
bool TWinControl::Focused() const { return Form().IsShown() && Form().ActiveControl() == this; }

void TWinControl::SetFocus() { Form().FocusControl(this); }

// A control contains itself, and a null control yields false.
bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::BindEvent(const std::string& event, const THandler& handler) {
  if (event == "OnEnter") Assign(OnEnter, handler, *this, event);
  else if (event == "OnExit") Assign(OnExit, handler, *this, event);
  else if (event == "OnKeyDown") Assign(OnKeyDown, handler, *this, event);
  else if (event == "OnKeyPress") Assign(OnKeyPress, handler, *this, event);
  else TControl::BindEvent(event, handler);
}

// ---- TPanel ----

TPanel::TPanel(std::string name, TForm& form, TWinControl* parent)
    : TWinControl(std::move(name), form, parent, new QFrame(ParentWidget(form, parent))) {
  auto* frame = static_cast<QFrame*>(Widget());
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(QFrame::Raised);
  // A panel hides what lies under it, as the class library's panels do.
  frame->setAutoFillBackground(true);
  // The caption is drawn by a child label that lets mouse events through, so clicks reach the
  // panel's filter.
  label_ = new QLabel(frame);
  label_->setAlignment(Qt::AlignCenter);
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  TabStop = false;
  WatchMouse();
}

void TPanel::SetCaption(const std::string& caption) {
  TControl::SetCaption(caption);
  label_->setText(Q(StripAccelerators(caption)));
  // The label is sized to the panel when the caption is set, and lower() keeps it beneath the
  // panel's child controls.
  label_->setGeometry(0, 0, Widget()->width(), Widget()->height());
  label_->lower();
}

// ---- TLabel ----

TLabel::TLabel(std::string name, TForm& form, TWinControl* parent)
    : TControl(std::move(name), form, parent, new QLabel(ParentWidget(form, parent))) {
  WatchMouse();
}

void TLabel::SetCaption(const std::string& caption) {
  TControl::SetCaption(caption);
  static_cast<QLabel*>(Widget())->setText(Q(StripAccelerators(caption)));
}

// ---- TEdit ----

TEdit::TEdit(std::string name, TForm& form, TWinControl* parent)
    : TWinControl(std::move(name), form, parent, new QLineEdit(ParentWidget(form, parent))) {
  auto* edit = LineEdit();
  glue::KeepOneLine(edit, Context());
  // textEdited fires for the user's edits alone, so UserChanged runs only for those; textChanged
  // fires for SetText as well, so OnChange runs for both.
  QObject::connect(edit, &QLineEdit::textEdited, Context(), [this] { Dispatch([this] { UserChanged(); }); });
  QObject::connect(edit, &QLineEdit::textChanged, Context(), [this] {
    // Running FireEvent inside Dispatch lets an exit exception unwind to Dispatch, which ends the
    // program.
    if (OnChange) Dispatch([this] { FireEvent([this] { OnChange(*this); }); });
  });
  WatchMouse();
}

QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }
std::string TEdit::Text() const { return S(LineEdit()->text()); }

void TEdit::SetText(const std::string& text) {
  setting_text_ = true;
  LineEdit()->setText(Q(text));
  setting_text_ = false;
}

void TEdit::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  LineEdit()->setReadOnly(read_only);
}

// A limit of 32767 reads back as 0 and stands for no limit; a length of 0 or less stores it.
int TEdit::MaxLength() const { return LineEdit()->maxLength() == 32767 ? 0 : LineEdit()->maxLength(); }
void TEdit::SetMaxLength(int length) { LineEdit()->setMaxLength(length > 0 ? length : 32767); }

void TEdit::SetPasswordChar(char c) {
  // Any non-zero character masks the text with Qt's own echo character; the character itself is
  // not used.
  LineEdit()->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SelectAll() { LineEdit()->selectAll(); }

void TEdit::BindEvent(const std::string& event, const THandler& handler) {
  if (event == "OnChange") Assign(OnChange, handler, *this, event);
  else TWinControl::BindEvent(event, handler);
}

// ---- TMemo ----

TMemo::TMemo(std::string name, TForm& form, TWinControl* parent)
    : TWinControl(std::move(name), form, parent, new QPlainTextEdit(ParentWidget(form, parent))) {
  Text()->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab belongs to the form's focus order, not to the text.
  Text()->setTabChangesFocus(true);
  WatchMouse();
}

QPlainTextEdit* TMemo::Text() const { return static_cast<QPlainTextEdit*>(Widget()); }

std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  const QString text = Text()->toPlainText();
  // Empty text gives no lines rather than one empty line. Otherwise empty lines are kept, so
  // "a\n\nb" gives three.
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QChar('\n'))) lines.push_back(S(line));
  return lines;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const auto& line : lines) list << Q(line);
  Text()->setPlainText(list.join(QChar('\n')));
}

void TMemo::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  Text()->setReadOnly(read_only);
}

std::string TMemo::FontName() const { return S(Widget()->font().family()); }

void TMemo::SetFontName(const std::string& family) {
  QFont font = Widget()->font();
  font.setFamily(Q(family));
  // A fixed-pitch fallback keeps columns aligned where the named face is missing.
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  Widget()->setFont(font);
}

// ---- TButton ----

TButton::TButton(std::string name, TForm& form, TWinControl* parent)
    : TWinControl(std::move(name), form, parent, new QPushButton(ParentWidget(form, parent))) {
  auto* button = static_cast<QPushButton*>(Widget());
  // Default and Cancel are ours: Qt's default-button logic stays off.
  button->setAutoDefault(false);
  button->setDefault(false);
  QObject::connect(button, &QPushButton::clicked, Context(), [this] { Dispatch([this] { Click(); }); });
}

void TButton::SetCaption(const std::string& caption) {
  TControl::SetCaption(caption);
  auto* button = static_cast<QPushButton*>(Widget());
  // Qt gets the raw caption, accelerator marks included, so it underlines the marked letter.
  button->setText(Q(caption));
  // Qt would grab Alt+letter as its own shortcut; the form dispatches accelerators.
  button->setShortcut(QKeySequence());
}

void TButton::Click() {
  if (EventsStopped()) return;
  // The form's modal result is set before OnClick runs.
  if (ModalResult != 0) Form().SetModalResult(ModalResult);
  TControl::Click();
}

char TButton::Accelerator() const {
  const std::string c = Caption();
  // Only the first single '&' counts, and the loop stops one character before the end, so a
  // trailing '&' gives 0. For example, "&&Save &as" skips the doubled mark and returns 'A'.
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    if (c[i] != '&') continue;
    if (c[i + 1] == '&') { ++i; continue; }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c[i + 1])));
  }
  return 0;
}

// ---- TComboBox ----

TComboBox::TComboBox(std::string name, TForm& form, TWinControl* parent, TComboBoxStyle style)
    : TWinControl(std::move(name), form, parent, new QComboBox(ParentWidget(form, parent))) {
  auto* combo = Combo();
  // csDropDown accepts free typing, while csDropDownList allows only listed items. NoInsert keeps
  // typed text out of the list.
  combo->setEditable(style == TComboBoxStyle::csDropDown);
  combo->setInsertPolicy(QComboBox::NoInsert);
  // Only the user's choices and typing run OnChange (activated fires for those alone).
  QObject::connect(combo, &QComboBox::activated, Context(), [this] {
    Dispatch([this] {
      UserChanged();
      Click();
      if (OnChange) FireEvent([this] { OnChange(*this); });
    });
  });
  // Only an editable combo has a line edit, so the list style gets neither the one-line handling
  // nor the typing handler.
  if (combo->lineEdit()) glue::KeepOneLine(combo->lineEdit(), Context());
  if (combo->lineEdit())
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, Context(), [this] {
      Dispatch([this] {
        UserChanged();
        if (OnChange) FireEvent([this] { OnChange(*this); });
      });
    });
}

QComboBox* TComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

void TComboBox::SetItems(const std::vector<std::string>& items) {
  setting_text_ = true;
  // The current text survives clear(). An editable combo gets it back as edit text, while a list
  // combo reselects it by text, or selects nothing (-1) when it is no longer listed.
  std::string text = Text();
  Combo()->clear();
  for (const auto& item : items) Combo()->addItem(Q(item));
  if (Combo()->isEditable()) Combo()->setEditText(Q(text));
  else Combo()->setCurrentIndex(Combo()->findText(Q(text)));
  setting_text_ = false;
}

std::vector<std::string> TComboBox::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < Combo()->count(); ++i) items.push_back(S(Combo()->itemText(i)));
  return items;
}

int TComboBox::ItemIndex() const {
  // In an editable combo the shown text decides, giving -1 when it matches no item even after an
  // item was chosen.
  if (Combo()->isEditable()) return Combo()->findText(Combo()->currentText());
  return Combo()->currentIndex();
}

void TComboBox::SetItemIndex(int index) {
  setting_text_ = true;
  Combo()->setCurrentIndex(index);
  setting_text_ = false;
}

std::string TComboBox::Text() const { return S(Combo()->currentText()); }

void TComboBox::SetText(const std::string& text) {
  setting_text_ = true;
  if (Combo()->isEditable()) {
    // Selecting a matching item first and then setting the edit text keeps ItemIndex and Text in
    // agreement when the text is listed.
    int i = Combo()->findText(Q(text));
    if (i >= 0) Combo()->setCurrentIndex(i);
    Combo()->setEditText(Q(text));
  } else {
    Combo()->setCurrentIndex(Combo()->findText(Q(text)));
  }
  setting_text_ = false;
}

void TComboBox::BindEvent(const std::string& event, const THandler& handler) {
  if (event == "OnChange") Assign(OnChange, handler, *this, event);
  else TWinControl::BindEvent(event, handler);
}

// ---- TTimer ----

TTimer::TTimer(std::string name) : TComponent(std::move(name)), timer_(std::make_unique<QTimer>()) {
  // The QTimer is the connection's context, so the connection goes away with the timer.
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
    Dispatch([this] { if (OnTimer) OnTimer(*this); });
  });
  // Starts the timer at once with the 1000 ms default, since enabled_ starts true.
  Restart();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() {
  // Stopping first makes every change of interval or enabled state restart the count; an interval
  // of 0 or less leaves the timer stopped.
  timer_->stop();
  if (enabled_ && interval_ > 0) timer_->start(interval_);
}

// ---- menus and the colour dialog ----

TPopupMenu::~TPopupMenu() = default;

// The menu is rebuilt for each popup from the items' current Caption, Enabled and Visible, and
// hidden items get no action.
void TPopupMenu::Popup(int x, int y) {
  QMenu menu;
  std::vector<std::pair<QAction*, TMenuItem*>> actions;
  for (TMenuItem* item : Items) {
    if (!item->Visible) continue;
    QAction* action = menu.addAction(Q(item->Caption));
    action->setEnabled(item->Enabled);
    actions.emplace_back(action, item);
  }
  // exec blocks until the user chooses or dismisses; on dismissal it returns null, which matches
  // no item.
  QAction* chosen = menu.exec(QPoint(x, y));
  // The chosen item's OnClick runs after exec returns, through FireEvent, so an exception it
  // throws other than the exit exception gets the default handling.
  for (auto& [action, item] : actions)
    if (action == chosen) FireEvent([item = item] { item->Click(); });
}

bool TColorDialog::Execute() { return Dialogs::Current().ChooseColor(Color); }

}  // namespace veldorin::vcl
