/*
 * Implements a form: a top-level Qt window whose controls are built from a table of component
 * specs, and which replays the class library's focus, key and close rules on top of Qt. An
 * application-wide event filter passes each event to HandleEvent. HandleEvent drops input while a
 * command runs, drops the second press of a click that ran one, turns mouse focus changes into
 * OnExit/OnEnter through ChangeFocus, and sends key presses to HandleKey. HandleKey runs preview,
 * control key events, accelerators, dialog keys and control defaults, then resends the key to Qt
 * with forwarding_ set so the filter lets it through. ShowModal runs a nested event loop until a
 * result is set, the form hides or events stop.
 */
#include "platform/vcl/Forms.h"

#include <cxxabi.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <typeinfo>
#include <utility>

#include "platform/vcl/Application.h"
#include "platform/vcl/DBCtrls.h"
#include "platform/vcl/DBGrids.h"
#include "platform/vcl/QtGlue.h"
#include "platform/win/Cp1252.h"

namespace veldorin::vcl {

using glue::Q;
using glue::S;

// Sees every event of the application first (also the grid's cell editors and the keys Qt
// would turn into shortcuts) and hands those of the form's window to the form.
class TForm::Filter final : public QObject {
 public:
  // Installed on qApp rather than on the window, so it sees events for every object, and
  // HandleEvent picks out those of this form's window. The destructor checks qApp because the
  // application object may already be gone.
  explicit Filter(TForm& form) : form_(form) { qApp->installEventFilter(this); }
  ~Filter() override {
    if (qApp) qApp->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The activation is still passed on to HandleEvent, which lets this event type through to Qt.
    if (event->type() == QEvent::WindowActivate && watched == form_.window_.get() && form_.OnWindowActivate)
      Dispatch([this] { form_.OnWindowActivate(form_); });
    // Returning true stops Qt from delivering the event to its receiver.
    return form_.HandleEvent(watched, event);
  }

 private:
  TForm& form_;
};

namespace {

int VirtualKey(const QKeyEvent& e) {
  const int k = e.key();
  switch (k) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: break;
  }
  // Function keys map one to one: Qt::Key_F5 is four past Key_F1, so it yields VK_F1 + 4.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return VK_F1 + (k - Qt::Key_F1);
  // Qt's codes for A-Z and 0-9 equal their ASCII values, which HandleKey compares against 'A'..'Z'
  // and '0'..'9', so they pass unchanged.
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return k;
  // Punctuation keys depend on the keyboard layout; they are told apart at key press.
  return 0xE5;
}

TShiftState Shift(const QKeyEvent& e) {
  TShiftState s = 0;
  if (e.modifiers() & Qt::ShiftModifier) s |= ssShift;
  if (e.modifiers() & Qt::AltModifier) s |= ssAlt;
  if (e.modifiers() & Qt::ControlModifier) s |= ssCtrl;
  return s;
}

// The character a key types, as the class library's 8-bit Char; false for keys without one.
bool CharOf(const QKeyEvent& e, char& ch) {
  switch (e.key()) {
    // Enter, Esc and Backspace get their control characters 13, 27 and 8 whatever text Qt reports,
    // and HandleKey tests 13 and 27 as dialog keys.
    case Qt::Key_Return: case Qt::Key_Enter: ch = 13; return true;
    case Qt::Key_Escape: ch = 27; return true;
    case Qt::Key_Backspace: ch = 8; return true;
    default: break;
  }
  if ((e.modifiers() & Qt::ControlModifier) && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) {
    // Ctrl plus a letter gives its control code: Ctrl+C is Key_C - Key_A + 1 = 3.
    ch = static_cast<char>(e.key() - Qt::Key_A + 1);
    return true;
  }
  const QString text = e.text();
  // Empty text, text of several characters, or a control character below 32 gives no key-press
  // character.
  if (text.size() != 1 || text[0].unicode() < 32) return false;
  const std::string bytes = win::Utf8ToCp1252(S(text));
  // Only a conversion that yields exactly one byte gives a character. Any other key goes through
  // key-down alone.
  if (bytes.size() != 1) return false;
  ch = bytes[0];
  return true;
}

// HandleEvent uses this to let bare modifier presses reach Qt without running any key events.
bool IsModifierKey(int k) {
  return k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta ||
         k == Qt::Key_AltGr || k == Qt::Key_CapsLock;
}

// These are the event types swallowed while a command runs.
bool IsUserInput(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::ShortcutOverride: case QEvent::Shortcut:
    case QEvent::Wheel: case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

// Depth-first, so each control is followed by its own descendants before its next sibling. A
// panel's children therefore sit right after the panel.
void CollectTabList(const TWinControl& parent, std::vector<TWinControl*>& out) {
  std::vector<TWinControl*> kids;
  for (TControl* c : parent.Controls())
    if (auto* w = dynamic_cast<TWinControl*>(c)) kids.push_back(w);
  // stable_sort keeps creation order among controls with equal TabOrder.
  std::stable_sort(kids.begin(), kids.end(),
                   [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (TWinControl* k : kids) {
    out.push_back(k);
    CollectTabList(*k, out);
  }
}

template <typename F>
TButton* FindButton(const TWinControl& parent, const F& match) {
  for (TControl* c : parent.Controls()) {
    if (auto* b = dynamic_cast<TButton*>(c); b && match(*b)) return b;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (TButton* found = FindButton(*w, match)) return found;
  }
  return nullptr;
}

}  // namespace

// The window is created here and owned by window_; Qt's parent tree owns every other widget.
TForm::TForm(std::string name)
    : TWinControl(std::move(name), *this, nullptr, new QWidget(nullptr)), window_(Widget()),
      filter_(std::make_unique<Filter>(*this)) {
  window_->setObjectName(Q(Name()));
  window_->setFocusPolicy(Qt::StrongFocus);
  TabStop = false;
}

TForm::~TForm() {
  // The filter is removed first, so no event reaches HandleEvent while the components are being
  // destroyed.
  filter_.reset();
  // Reverse order of creation: children before the panels holding them.
  while (!components_.empty()) components_.pop_back();
  widgets_.clear();
}

TDBEdit& TForm::DBEdit(const std::string& n) const { return Get<TDBEdit>(n); }
TDBComboBox& TForm::DBComboBox(const std::string& n) const { return Get<TDBComboBox>(n); }
TDBText& TForm::DBText(const std::string& n) const { return Get<TDBText>(n); }
TDBNavigator& TForm::DBNavigator(const std::string& n) const { return Get<TDBNavigator>(n); }
TDBGrid& TForm::DBGrid(const std::string& n) const { return Get<TDBGrid>(n); }

// ---- building from the table ----

void TForm::RegisterHandler(const std::string& name, THandler handler) {
  // A second handler of one name would silently replace the first.
  if (!handlers_.emplace(name, std::move(handler)).second)
    throw EInvalidOperation("Handler " + name + " registered twice in " + Name());
}

TComponent* TForm::FindComponent(const std::string& name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

template <typename T>
T& TForm::Add(std::unique_ptr<T> component) {
  T& ref = *component;
  // Names must be unique within a form. On a repeat the throw happens before anything is stored,
  // and the unique_ptr destroys the new component.
  if (by_name_.count(ref.Name())) throw EInvalidOperation("Duplicate component " + ref.Name() + " in " + Name());
  by_name_[ref.Name()] = &ref;
  components_.push_back(std::move(component));
  return ref;
}

// Specs are handled in table order, so a parent or popup menu must come earlier in the table than
// any spec that names it.
void TForm::Build(const std::vector<ComponentSpec>& table) {
  for (const auto& spec : table) AddFromSpec(spec);
}

void TForm::AddFromSpec(const ComponentSpec& spec) {
  using K = TComponentKind;
  TWinControl* parent = this;
  // A menu item's parent names its popup menu rather than a control, so the MenuItem case looks it
  // up itself.
  if (!spec.parent.empty() && spec.kind != K::MenuItem) {
    // A name that exists but is not a windowed control fails here too.
    parent = dynamic_cast<TWinControl*>(FindComponent(spec.parent));
    if (!parent) throw EInvalidOperation("Parent " + spec.parent + " of " + spec.name + " not found in " + Name());
  }
  TComponent* made = nullptr;
  switch (spec.kind) {
    case K::Panel: made = &Add(std::make_unique<TPanel>(spec.name, *this, parent)); break;
    case K::Label: made = &Add(std::make_unique<TLabel>(spec.name, *this, parent)); break;
    case K::Edit: made = &Add(std::make_unique<TEdit>(spec.name, *this, parent)); break;
    case K::Button: made = &Add(std::make_unique<TButton>(spec.name, *this, parent)); break;
    case K::ComboBox:
      made = &Add(std::make_unique<TComboBox>(spec.name, *this, parent,
                                              spec.dropDownList ? TComboBox::TComboBoxStyle::csDropDownList
                                                                : TComboBox::TComboBoxStyle::csDropDown));
      break;
    case K::DBEdit: made = &Add(std::make_unique<TDBEdit>(spec.name, *this, parent)); break;
    case K::DBComboBox:
      made = &Add(std::make_unique<TDBComboBox>(spec.name, *this, parent,
                                                spec.dropDownList ? TComboBox::TComboBoxStyle::csDropDownList
                                                                  : TComboBox::TComboBoxStyle::csDropDown));
      break;
    case K::DBText: made = &Add(std::make_unique<TDBText>(spec.name, *this, parent)); break;
    case K::DBNavigator: made = &Add(std::make_unique<TDBNavigator>(spec.name, *this, parent)); break;
    case K::DBGrid: made = &Add(std::make_unique<TDBGrid>(spec.name, *this, parent)); break;
    case K::Memo: made = &Add(std::make_unique<TMemo>(spec.name, *this, parent)); break;
    // Timers, popup menus, menu items and colour dialogs are not controls. Their cases return
    // before the control settings below.
    case K::Timer: {
      auto& timer = Add(std::make_unique<TTimer>(spec.name));
      if (spec.interval > 0) timer.SetInterval(spec.interval);
      timer.SetEnabled(spec.enabled);
      for (const auto& [event, handler] : spec.events) {
        auto it = handlers_.find(handler);
        // A timer takes only OnTimer with a plain notify handler. Any other event name or handler
        // type throws.
        if (event != "OnTimer" || it == handlers_.end() || !std::holds_alternative<TNotifyEvent>(it->second))
          throw EInvalidOperation("Handler " + handler + " for " + spec.name + "." + event + " not found");
        timer.OnTimer = std::get<TNotifyEvent>(it->second);
      }
      return;
    }
    case K::PopupMenu: Add(std::make_unique<TPopupMenu>(spec.name)); return;
    case K::MenuItem: {
      auto* menu = dynamic_cast<TPopupMenu*>(FindComponent(spec.parent));
      if (!menu) throw EInvalidOperation("Menu " + spec.parent + " of " + spec.name + " not found");
      auto& item = Add(std::make_unique<TMenuItem>(spec.name, spec.caption));
      item.Enabled = spec.enabled;
      item.Visible = spec.visible;
      // The form owns the item, and the menu keeps only its address.
      menu->Items.push_back(&item);
      for (const auto& [event, handler] : spec.events) {
        auto it = handlers_.find(handler);
        if (event != "OnClick" || it == handlers_.end() || !std::holds_alternative<TNotifyEvent>(it->second))
          throw EInvalidOperation("Handler " + handler + " for " + spec.name + "." + event + " not found");
        item.OnClick = std::get<TNotifyEvent>(it->second);
      }
      return;
    }
    case K::ColorDialog: Add(std::make_unique<TColorDialog>(spec.name)); return;
  }
  // Only the control cases reach this line, and each of them set made.
  auto& control = static_cast<TControl&>(*made);
  // A spec with zero width and height keeps the control's default bounds.
  if (spec.bounds.width > 0 || spec.bounds.height > 0)
    control.SetBounds(spec.bounds.left, spec.bounds.top, spec.bounds.width, spec.bounds.height);
  if (!spec.caption.empty()) {
    // For edits and combo boxes the caption is the initial text.
    if (auto* e = dynamic_cast<TEdit*>(&control)) e->SetText(spec.caption);
    else if (auto* c = dynamic_cast<TComboBox*>(&control)) c->SetText(spec.caption);
    else control.SetCaption(spec.caption);
  }
  if (auto* c = dynamic_cast<TComboBox*>(&control); c && !spec.items.empty()) c->SetItems(spec.items);
  if (auto* w = dynamic_cast<TWinControl*>(&control)) {
    if (spec.tabOrder >= 0) w->SetTabOrder(spec.tabOrder);
    if (!spec.tabStop) w->TabStop = false;
  }
  if (auto* b = dynamic_cast<TButton*>(&control)) {
    b->Default = spec.isDefault;
    b->Cancel = spec.isCancel;
    b->ModalResult = spec.modalResult;
  }
  if (spec.readOnly) {
    if (auto* e = dynamic_cast<TEdit*>(&control)) e->SetReadOnly(true);
    if (auto* g = dynamic_cast<TDBGrid*>(&control)) g->ReadOnly = true;
    if (auto* m = dynamic_cast<TMemo*>(&control)) m->SetReadOnly(true);
  }
  if (auto* m = dynamic_cast<TMemo*>(&control)) {
    if (!spec.fontName.empty()) m->SetFontName(spec.fontName);
    // A memo's items are its lines. They are set even when empty, which clears any earlier text.
    m->SetLines(spec.items);
  }
  if (auto* g = dynamic_cast<TDBGrid*>(&control)) {
    for (const auto& col : spec.columns) g->AddColumn(col.field, col.title, col.width, col.readOnly);
  }
  // A data source or field on a control that is not data-aware is a table error, and it throws.
  if (spec.dataSource || !spec.dataField.empty()) {
    if (auto* e = dynamic_cast<TDBEdit*>(&control)) e->SetDataBinding(spec.dataSource, spec.dataField);
    else if (auto* cb = dynamic_cast<TDBComboBox*>(&control)) cb->SetDataBinding(spec.dataSource, spec.dataField);
    else if (auto* t = dynamic_cast<TDBText*>(&control)) t->SetDataBinding(spec.dataSource, spec.dataField);
    else if (auto* n = dynamic_cast<TDBNavigator*>(&control)) n->SetDataSource(spec.dataSource);
    else if (auto* g = dynamic_cast<TDBGrid*>(&control)) g->SetDataSource(spec.dataSource);
    else throw EInvalidOperation(spec.name + " is not data-aware");
  }
  if (spec.color != clNone) control.SetColor(spec.color);
  if (spec.fontSize > 0) control.SetFontSize(spec.fontSize);
  if (!spec.popupMenu.empty()) control.PopupMenu = &Popup(spec.popupMenu);
  // Handlers are bound after the text, items and binding are set, so setting those runs no handler
  // from the table.
  for (const auto& [event, handler] : spec.events) {
    auto it = handlers_.find(handler);
    if (it == handlers_.end()) throw EInvalidOperation("Handler " + handler + " for " + spec.name + " not found in " + Name());
    control.BindEvent(event, it->second);
  }
  if (!spec.enabled) control.SetEnabled(false);
  if (!spec.visible) control.SetVisible(false);
}

// Each control registers its widgets here, so that ControlOf can map a Qt object back to its
// control.
void TForm::Register(QWidget* widget, TWinControl* control) { widgets_[widget] = control; }

TWinControl* TForm::ControlOf(QObject* object) const {
  // Walks up the parents and stops at the window. A click on an inner child of a composite widget
  // resolves to the control that registered an ancestor, and the window alone maps to nullptr.
  for (auto* w = qobject_cast<QWidget*>(object); w && w != window_.get(); w = w->parentWidget()) {
    auto it = widgets_.find(w);
    if (it != widgets_.end()) return it->second;
  }
  return nullptr;
}

// ---- life cycle ----

void TForm::Create() { FireEvent([this] { if (OnCreate) OnCreate(*this); }); }

bool TForm::IsShown() const { return window_ && window_->isVisible(); }

std::string TForm::Caption() const { return S(window_->windowTitle()); }

void TForm::SetCaption(const std::string& caption) { window_->setWindowTitle(Q(caption)); }

std::string TForm::ClassName() const {
  // Demangles the dynamic type and strips its namespaces: a form of class app::TMainForm yields
  // TMainForm. If demangling fails, the mangled name is kept.
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string full = status == 0 && name ? name.get() : mangled;
  const size_t colon = full.rfind("::");
  return colon == std::string::npos ? full : full.substr(colon + 2);
}


void TForm::SetBorderIcons(unsigned icons) {
  // Qt puts the usual buttons back on a window that does not customise its hints.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (icons & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (icons & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
  if (icons & biMaximize) flags |= Qt::WindowMaximizeButtonHint;
  window_->setWindowFlags(flags);
}

void TForm::BindEvent(const std::string& event, const THandler& handler) {
  // Assigns only when the handler holds exactly the slot's function type. A handler of any other
  // signature throws instead of being converted.
  auto assign = [&](auto& slot) {
    using F = std::decay_t<decltype(slot)>;
    if (auto* h = std::get_if<F>(&handler)) slot = *h;
    else throw EInvalidOperation("Event " + event + " of " + Name() + " cannot take this handler");
  };
  if (event == "OnCreate") assign(OnCreate);
  else if (event == "OnShow") assign(OnShow);
  else if (event == "OnActivate") assign(OnActivate);
  else if (event == "OnClose") assign(OnClose);
  else if (event == "OnDestroy") assign(OnDestroy);
  else TWinControl::BindEvent(event, handler);
}

void TForm::ShowForm() {
  // Showing a form that is already shown only brings it forward; OnShow and Activate do not run
  // again.
  if (IsShown()) {
    window_->raise();
    window_->activateWindow();
    return;
  }
  if (EventsStopped()) return;
  FireEvent([this] { if (OnShow) OnShow(*this); });
  window_->setProperty(kFormClassProperty, Q(ClassName()));
  if (Position == TPosition::poScreenCenter) {
    if (QScreen* screen = window_->screen()) {
      QRect area = screen->availableGeometry();
      // Centres on the available area. For example, a 400x300 form on an area of 1920x1040 at 0,0
      // moves to 759,369, since Qt's centre of that rect is 959,519.
      window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
  }
  {
    // Showing and activating happen inside a FocusGuard, and the control focus is set afterwards
    // by Activate.
    FocusGuard guard(*this);
    window_->show();
    window_->activateWindow();
  }
  Activate();
}

// The form becomes the active form: OnActivate, then the focus returns to its active control
// (or goes to the first one in tab order) with OnEnter.
void TForm::Activate() {
  if (EventsStopped()) return;
  FireEvent([this] { if (OnActivate) OnActivate(*this); });
  // The remembered active control wins while it can still take focus. Otherwise the search from no
  // control starts at index 0 and takes the first focusable tab stop.
  TWinControl* target = active_ && active_->CanFocus() ? active_ : FindNextControl(nullptr, true, true);
  // Reactivating onto the control already entered only moves Qt's focus; no OnExit or OnEnter
  // runs.
  if (target && target == entered_ && IsShown()) {
    PutQtFocus(target);
    return;
  }
  // Clearing both values makes ChangeFocus see no old control, so nothing gets OnExit and the
  // target gets OnEnter.
  active_ = nullptr;
  entered_ = nullptr;
  if (target && IsShown()) ChangeFocus(target);
  else PutQtFocus(nullptr);
}

void TForm::HideForm() {
  FocusGuard guard(*this);
  // entered_ is cleared so the next Activate runs OnEnter again. active_ is kept so Activate can
  // return the focus there.
  entered_ = nullptr;
  window_->hide();
  // Hiding a modal form ends its nested loop, and ShowModal's loop condition then sees the form
  // hidden.
  if (modal_loop_) modal_loop_->exit();
}

bool TForm::DoClose() {
  // OnClose of a modal form sees mrCancel when no result has been set.
  if (modal_loop_) {
    // Closing a modal form is cancelling it.
    if (modal_result_ == mrNone) modal_result_ = mrCancel;
  }
  TCloseAction action = TCloseAction::caHide;
  // A handler that fails (FireEvent returns false) also keeps the form open.
  if (OnClose && !FireEvent([&] { OnClose(*this, action); })) return false;
  if (action == TCloseAction::caNone) {
    // A vetoed close resets the result, so ShowModal's loop keeps running.
    if (modal_loop_) modal_result_ = mrNone;
    return false;
  }
  return true;
}

void TForm::Close() {
  // closing_ makes HandleEvent ignore any Close event that arrives while the form hides, so
  // DoClose runs only once.
  if (!IsShown() || !DoClose()) return;
  closing_ = true;
  HideForm();
  closing_ = false;
  auto* app = TApplication::Instance();
  // Closing the main form ends the application's event loop with code 0.
  if (app && app->MainForm() == this) QCoreApplication::exit(0);
}

void TForm::SetModalResult(int result) {
  modal_result_ = result;
  // mrNone only clears the result. Any other value ends the modal loop at once.
  if (result != mrNone && modal_loop_) modal_loop_->exit();
}

int TForm::ShowModal() {
  modal_result_ = mrNone;
  window_->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  modal_loop_ = &loop;
  // Reset restores the loop pointer and modality on every way out, including the EProgramExit
  // throw below.
  struct Reset {
    TForm& f;
    ~Reset() {
      f.modal_loop_ = nullptr;
      f.window_->setWindowModality(Qt::NonModal);
    }
  } reset{*this};
  ShowForm();
  while (modal_result_ == mrNone && IsShown() && !EventsStopped()) loop.exec();
  // A result set by a button leaves the form shown, so it is hidden here.
  if (IsShown()) HideForm();
  if (EventsStopped()) throw win::EProgramExit(TApplication::Instance()->ExitCode());
  // The form underneath becomes active again.
  auto* app = TApplication::Instance();
  if (app && app->MainForm() && app->MainForm() != this && app->MainForm()->IsShown())
    app->MainForm()->Activate();
  return modal_result_;
}

// ---- focus ----

std::vector<TWinControl*> TForm::TabList() const {
  std::vector<TWinControl*> list;
  CollectTabList(*this, list);
  return list;
}

TWinControl* TForm::FindNextControl(TWinControl* from, bool forward, bool checkTabStop) const {
  const auto list = TabList();
  if (list.empty()) return nullptr;
  const int n = static_cast<int>(list.size());
  auto it = std::find(list.begin(), list.end(), from);
  // The search wraps and starts just past from. With from absent, a forward search starts from
  // n-1, so with n=4 the first index tried is (3+1)%4=0. from itself is tried last, after one full
  // round.
  int start = it == list.end() ? (forward ? n - 1 : 0) : static_cast<int>(it - list.begin());
  int i = start;
  do {
    i = forward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    if (c->CanFocus() && (!checkTabStop || c->TabStop)) return c;
  } while (i != start);
  return nullptr;
}

void TForm::SelectNext(TWinControl* from, bool forward, bool checkTabStop) {
  if (TWinControl* next = FindNextControl(from, forward, checkTabStop)) next->SetFocus();
}

void TForm::FocusControl(TWinControl* control) {
  // A control that cannot take focus throws. On a hidden form the control is only remembered, for
  // Activate to focus when the form shows.
  if (!control->CanFocus()) throw EInvalidOperation(SCannotFocus);
  if (!IsShown()) {
    active_ = control;
    return;
  }
  ChangeFocus(control);
}

void TForm::SetActiveControl(TWinControl* control) {
  if (control) {
    FocusControl(control);
    return;
  }
  // Clearing the active control runs its OnExit through DefocusIfInside, and no control gets
  // OnEnter.
  if (active_) DefocusIfInside(active_);
}

void TForm::PutQtFocus(TWinControl* control) {
  FocusGuard guard(*this);
  // With no control, or a control without a focus widget, Qt's focus goes to the window itself.
  if (control && control->FocusWidget()) control->FocusWidget()->setFocus(Qt::OtherFocusReason);
  else window_->setFocus(Qt::OtherFocusReason);
}

// The class library's rules: the control left gets OnExit once per change, never while its
// own OnExit runs; a focus change made inside OnExit or OnEnter wins and the outer change
// stops there (each change is counted).
bool TForm::ChangeFocus(TWinControl* to) {
  // Counting every change lets this call tell whether OnExit or OnEnter started a newer one,
  // because then focus_changes_ no longer equals change.
  const unsigned change = ++focus_changes_;
  TWinControl* old = active_;
  // Focusing the current control again runs no events.
  if (to == old) {
    PutQtFocus(to);
    return true;
  }
  // A control already inside its own OnExit is not exited again, and the change goes straight to
  // the target.
  const bool old_exiting = old && std::find(exiting_.begin(), exiting_.end(), old) != exiting_.end();
  if (old && !old_exiting) {
    exiting_.push_back(old);
    bool ok = FireEvent([old] {
      old->DoExitDefault();
      if (old->OnExit) old->OnExit(*old);
    });
    exiting_.erase(std::find(exiting_.begin(), exiting_.end(), old));
    if (focus_changes_ != change) {
      // The handler moved the focus itself; Qt's focus follows the form's.
      if (active_ && active_->CanFocus()) PutQtFocus(active_);
      return false;
    }
    // A control hidden during its exit has left; the change goes on when the target still can take it.
    if (!ok || (active_ != old && active_ != nullptr) || !to->CanFocus()) {
      // The control keeps the focus, as when its exit raises in the class library.
      if (active_ && active_->CanFocus()) PutQtFocus(active_);
      return false;
    }
  }
  active_ = to;
  entered_ = to;
  PutQtFocus(to);
  // As with exit, the target's default enter step runs before its OnEnter handler.
  FireEvent([to] {
    to->DoEnterDefault();
    if (to->OnEnter) to->OnEnter(*to);
  });
  // Returns true only when OnEnter did not move the focus again.
  return focus_changes_ == change;
}

void TForm::DefocusIfInside(TControl* control) {
  if (!active_) return;
  auto* win = dynamic_cast<TWinControl*>(control);
  // Acts only when the given control is the active control or contains it.
  if (!win || !win->ContainsControl(active_)) return;
  TWinControl* old = active_;
  active_ = nullptr;
  entered_ = nullptr;
  // On a hidden form the active control is simply forgotten, and no OnExit runs.
  if (!IsShown()) return;
  PutQtFocus(nullptr);
  // A control hidden while its own OnExit runs has had its exit.
  if (std::find(exiting_.begin(), exiting_.end(), old) != exiting_.end()) return;
  exiting_.push_back(old);
  FireEvent([old] {
    old->DoExitDefault();
    if (old->OnExit) old->OnExit(*old);
  });
  exiting_.erase(std::find(exiting_.begin(), exiting_.end(), old));
}

bool TForm::PressWillBeDropped(const QWidget* widget) const {
  // While a command runs, every press is dropped.
  if (input_dropped_ > 0) return true;
  // The focus comes before the press and its time, so the wall clock stands in for it: counted
  // from the command's press, and from its end, as a press that waited while a command ran
  // longer than the interval (on a slow or busy machine) comes right after it.
  const auto now = std::chrono::steady_clock::now();
  const auto interval = std::chrono::milliseconds(QApplication::doubleClickInterval());
  // Example with a 400 ms interval: a press at t=0 runs a 1 s command. A focus change on the same
  // widget at t=1.1 s is 100 ms after the command's end, so it counts as the waiting second click
  // and is dropped.
  return command_press_widget_ == widget &&
         (now - command_press_clock_ < interval || now - command_end_clock_ < interval);
}

void TForm::WithoutUserInput(const std::function<void()>& work) {
  // The press that started the command is recorded first, so that HandleEvent and
  // PressWillBeDropped can recognise its second click.
  command_press_time_ = last_press_time_;
  command_press_widget_ = last_press_widget_;
  command_press_clock_ = last_press_clock_;
  // While this count is positive, HandleEvent swallows all user input to the window.
  ++input_dropped_;
  struct Done {
    TForm& form;
    ~Done() {
      --form.input_dropped_;
      form.command_end_clock_ = std::chrono::steady_clock::now();
    }
  } done{*this};
  // Events the command left queued are delivered while input_dropped_ is still raised, so queued
  // input is swallowed rather than acted on later. This happens on success and on a throw alike,
  // before Done lowers the count.
  auto drop_queued = [] {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  };
  try {
    work();
  } catch (...) {
    drop_queued();
    throw;
  }
  drop_queued();
}

// ---- events from Qt ----

bool TForm::DropsSecondPress(QObject* receiver, QEvent* event) {
  const auto type = event->type();
  // Only mouse presses, double clicks and releases are considered.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
    return false;
  // Seen at the window, before Qt gives the press to the widget now under it (and its focus).
  auto* window = qobject_cast<QWindow*>(receiver);
  if (!window || !window_) return false;
  QWidget* top = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->windowHandle() == window) top = t;
  // mine means the event landed on this form's window.
  const bool mine = top && top == window_.get();
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseButtonRelease) {
    // Before the click runs: what the press itself focused is no change.
    if (mine && first_click_.armed) first_click_.active = active_;
    return false;
  }
  QWidget* target = top ? top->childAt(mouse->position().toPoint()) : nullptr;
  if (!target) target = top;
  const quint64 time = mouse->timestamp();
  // A press within the double-click time and distance of the armed first click is a second click,
  // for example one 250 ms later and 3 px away with a 400 ms interval and a 4 px distance.
  if (first_click_.armed && time >= first_click_.time &&
      time - first_click_.time < static_cast<quint64>(QApplication::doubleClickInterval()) &&
      (mouse->globalPosition() - first_click_.global).manhattanLength() <=
          QGuiApplication::styleHints()->mouseDoubleClickDistance()) {
    // That second click is dropped when it hits another window or widget, or when the first click
    // changed the active control.
    if (!mine || target != first_click_.widget || active_ != first_click_.active) return true;
    // A double click on the same target with no focus change reaches Qt.
    if (type == QEvent::MouseButtonDblClick) return false;
  }
  if (type == QEvent::MouseButtonDblClick) return false;
  // Each press that passes on this form arms a new first click, and a press on any other window
  // disarms it.
  if (mine) first_click_ = {true, time, mouse->globalPosition(), target, active_};
  else first_click_.armed = false;
  return false;
}

bool TForm::HandleEvent(QObject* receiver, QEvent* event) {
  const auto type = event->type();
  if (DropsSecondPress(receiver, event)) return true;
  if (IsUserInput(type)) {
    auto* w = qobject_cast<QWidget*>(receiver);
    if (w && window_ && w->window() == window_.get()) {
      if (input_dropped_ > 0) return true;
      if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        const quint64 time = static_cast<QInputEvent*>(event)->timestamp();
        // A press on the widget that started the last command, within the double-click time of
        // that press, is that press's second click and is swallowed.
        const bool second = command_press_widget_ == w && time >= command_press_time_ &&
                            time - command_press_time_ < static_cast<quint64>(QApplication::doubleClickInterval());
        if (second) return true;
        // Any other press closes the last command's second-click window and becomes the press a
        // new command would record.
        command_press_widget_ = nullptr;
        last_press_time_ = time;
        last_press_widget_ = w;
        last_press_clock_ = std::chrono::steady_clock::now();
      }
    }
  }
  // Only these event types get the form's handling; every other type reaches Qt untouched.
  if (type != QEvent::KeyPress && type != QEvent::FocusIn && type != QEvent::Close &&
      type != QEvent::Shortcut && type != QEvent::ShortcutOverride && type != QEvent::MouseButtonPress &&
      type != QEvent::MouseButtonDblClick)
    return false;
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget || !window_ || widget->window() != window_.get()) return false;
  switch (type) {
    case QEvent::ShortcutOverride:
      // Claim every key, so that no Qt shortcut acts before the form's own dispatch.
      if (!forwarding_) event->accept();
      return false;
    case QEvent::Shortcut:
      // Every key is claimed at override, so any shortcut event that still arrives is swallowed.
      return true;
    case QEvent::KeyPress: {
      // The copy that HandleKey resends is marked by forwarding_ and goes to the widget without
      // being handled again.
      if (forwarding_) return false;
      auto* key = static_cast<QKeyEvent*>(event);
      if (IsModifierKey(key->key())) return false;
      bool consumed = true;
      // consumed stays true unless HandleKey returns a value, so a key whose handling does not
      // complete is not passed to Qt.
      Dispatch([&] { consumed = HandleKey(receiver, key); });
      return consumed;
    }
    case QEvent::FocusIn: {
      // Only a mouse click moves the focus in the class library's sense; activation, message
      // boxes and widgets Qt moves the focus away from run nothing.
      if (focus_guard_ > 0 || !IsShown()) return false;
      auto* focus = static_cast<QFocusEvent*>(event);
      TWinControl* c = ControlOf(widget);
      if (c == active_) return false;
      // The marker is cleared on every real focus change, so a stale value cannot settle a later
      // press.
      mouse_focus_ = nullptr;
      // Qt gives a click's focus before the press is seen: a press that will be dropped (during a
      // command, or the second click of the one that ran it) leaves the focus where the command put it.
      if (focus->reason() == Qt::MouseFocusReason && PressWillBeDropped(widget)) {
        if (active_ && active_->CanFocus()) PutQtFocus(active_);
        return false;
      }
      if (focus->reason() == Qt::MouseFocusReason && c && c->CanFocus()) {
        TWinControl* before = active_;
        Dispatch([&] { ChangeFocus(c); });
        // The press that follows has had its focus change. When the control left kept the focus
        // (its exit asked for a correction) it does not reach the control clicked, as a button
        // does not click then; a focus the exit moved elsewhere does not stop the click.
        mouse_focus_ = c->Widget();
        // mouse_refused_ is true when the old control kept the focus. The press that follows then
        // returns it and is swallowed.
        mouse_refused_ = before && active_ == before;
      } else if (active_ && active_->CanFocus() && focus->reason() != Qt::PopupFocusReason) {
        // Any other focus move that Qt made is undone by giving the focus back to the active
        // control. Popup focus is left as it is.
        PutQtFocus(active_);
      }
      return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // The press that follows a mouse focus change already handled is settled by that change: it
      // is swallowed only when the old control refused.
      QPointer<QWidget> handled = std::exchange(mouse_focus_, nullptr);
      if (handled && (widget == handled || handled->isAncestorOf(widget))) return mouse_refused_;
      // A click moves the focus also when the window system reported no focus change (a window
      // that was not active): the first widget up from the one clicked that takes a click's focus.
      if (focus_guard_ > 0 || !IsShown()) return false;
      QWidget* takes = widget;
      // Climbs to the first enabled widget whose policy accepts click focus, and stops at the
      // window.
      while (takes && !(takes->isEnabled() && (takes->focusPolicy() & Qt::ClickFocus)) && !takes->isWindow())
        takes = takes->parentWidget();
      TWinControl* c = takes && !takes->isWindow() ? ControlOf(takes) : nullptr;
      if (!c || c == active_ || !c->CanFocus()) return false;
      TWinControl* before = active_;
      Dispatch([&] { ChangeFocus(c); });
      // The press is swallowed when the focus stayed on the old control.
      return before && active_ == before;
    }
    case QEvent::Close: {
      // closing_ marks a close for which Close() has already run DoClose.
      if (receiver != window_.get() || closing_) return false;
      bool close = false;
      Dispatch([&] { close = DoClose(); });
      if (!close) {
        // Ignoring the close event keeps the window open when OnClose refuses.
        event->ignore();
        return true;
      }
      auto* app = TApplication::Instance();
      if (app && app->MainForm() == this) QCoreApplication::exit(0);
      return false;
    }
    default:
      return false;
  }
}

bool TForm::HandleKey(QObject* receiver, QKeyEvent* event) {
  TWinControl* control = ControlOf(receiver);
  const int vk = VirtualKey(*event);
  const TShiftState shift = Shift(*event);
  // Tab is the form's own dialog key: no key events, as in the class library.
  if (vk == VK_TAB && !(shift & (ssCtrl | ssAlt))) {
    const bool forward = !(shift & ssShift);
    if (control && control->HandleTab(forward)) return true;
    // When the control does not take Tab itself, the focus moves to the next tab stop. The move
    // starts from that control, or from the active control when the key came from an unregistered
    // widget.
    SelectNext(control ? control : active_, forward, true);
    return true;
  }
  int key = vk;
  // With KeyPreview the form's OnKeyDown runs before the control's. Either handler may set key to
  // 0 to skip the default handling, and a handler that fails swallows the key.
  if (KeyPreview && OnKeyDown && !FireEvent([&] { OnKeyDown(*this, key, shift); })) return true;
  if (key != 0 && control && control->OnKeyDown && !FireEvent([&] { control->OnKeyDown(*control, key, shift); }))
    return true;
  if (EventsStopped()) return true;
  // Alt without Ctrl is only an accelerator. Such a key never reaches the control or Qt, even when
  // no button matches.
  if ((shift & ssAlt) && !(shift & ssCtrl)) {
    if (vk >= 'A' && vk <= 'Z') Accelerator(static_cast<char>(vk));
    else if (vk >= '0' && vk <= '9') Accelerator(static_cast<char>(vk));
    return true;
  }
  // A key without a character goes to Qt unless a handler zeroed it. A key with a character goes
  // on to the key-press stage either way.
  const bool down_swallowed = key == 0;
  if (!down_swallowed && control && control->DefaultKeyDown(key, shift)) return true;
  char ch = 0;
  const bool has_char = CharOf(*event, ch);
  if (!has_char) return down_swallowed;
  // original shows whether a handler changed the character, which decides how the key is resent.
  const char original = ch;
  if (KeyPreview && OnKeyPress && !FireEvent([&] { OnKeyPress(*this, ch); })) return true;
  if (ch != 0 && control && control->OnKeyPress && !FireEvent([&] { control->OnKeyPress(*control, ch); }))
    return true;
  if (EventsStopped() || ch == 0) return true;
  // Enter and Esc are offered as dialog keys first. They reach the control only when no button
  // takes them.
  if ((ch == 13 || ch == 27) && DialogKey(ch, control)) return true;
  if (control && control->DefaultKeyPress(ch)) return true;
  // A button does not take characters: a letter is its form's accelerator.
  if (dynamic_cast<TButton*>(control) && std::isalnum(static_cast<unsigned char>(ch)) &&
      Accelerator(static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))))
    return true;
  // forwarding_ lets the resent event pass the filter to the widget, and Done resets it even if
  // sendEvent throws.
  forwarding_ = true;
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{forwarding_};
  // An unchanged character resends the original key. A changed one is sent as a new key whose text
  // is the new character and whose code is its upper case without Ctrl; for example, a handler
  // turning 'a' into 'b' sends Key_B with text "b".
  if (ch == original) {
    QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   static_cast<quint16>(event->count()));
    QCoreApplication::sendEvent(receiver, &copy);
  } else {
    const QString text = Q(win::Cp1252ToUtf8(std::string(1, ch)));
    QKeyEvent changed(QEvent::KeyPress, text[0].toUpper().unicode(), event->modifiers() & ~Qt::ControlModifier, text);
    QCoreApplication::sendEvent(receiver, &changed);
  }
  // The key always counts as handled here, since Qt has already received the copy.
  return true;
}

// Enter clicks the focused button, else the Default button; Esc clicks the Cancel button.
bool TForm::DialogKey(int key, TWinControl* control) {
  TButton* target = nullptr;
  if (key == 13) {
    target = dynamic_cast<TButton*>(control);
    // Enter on a control that is not a button clicks the first focusable Default button found
    // depth-first.
    if (!target) target = FindButton(*this, [](const TButton& b) { return b.Default && b.CanFocus(); });
  } else if (key == 27) {
    target = FindButton(*this, [](const TButton& b) { return b.Cancel && b.CanFocus(); });
  }
  if (!target) return false;
  target->Click();
  return true;
}

bool TForm::Accelerator(char letter) {
  // The letter is compared as given, and HandleKey passes upper-case letters and digits.
  TButton* target =
      FindButton(*this, [letter](const TButton& b) { return b.Accelerator() == letter && b.CanFocus(); });
  if (!target) return false;
  target->Click();
  return true;
}

}  // namespace veldorin::vcl
