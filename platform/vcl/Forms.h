// A form: a top-level window built from one declarative table of components, with the class
// library's life-cycle events and its focus and key semantics, dispatched by our own code:
//  - focus moves we make (SetFocus, SelectNext, Tab, Enter handlers, a mouse click) run OnExit
//    of the old control (a data-aware control writes its field first), then OnEnter of the new;
//    a control's OnExit runs once per change and never inside itself; a focus change made in
//    OnExit or OnEnter wins and the change around it stops (a click whose change an exit
//    refused, keeping the focus, does not reach the control clicked);
//  - Qt's own focus changes (window activation, a message box, a disabled or hidden widget)
//    run nothing; disabling or hiding the focused control runs its OnExit and leaves the form
//    without an active control;
//  - a key runs OnKeyDown (form first with KeyPreview, then the control), Alt+letter then
//    clicks the button with that accelerator; otherwise OnKeyPress (form, control); a key
//    set to 0 is swallowed; an unswallowed Enter clicks the focused or the Default button,
//    Esc the Cancel button; Tab moves to the next control in tab order.
// The form owns its window and its components (destroyed in reverse order of creation).
// GUI thread only.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"

class QEvent;
class QKeyEvent;
class QEventLoop;

namespace veldorin::db {
class TDataSource;
}

namespace veldorin::vcl {

class TDBGrid;
class TDBEdit;
class TDBComboBox;
class TDBText;
class TDBNavigator;

// The component classes a table can name.
enum class TComponentKind {
  Panel, Label, Edit, Button, ComboBox, DBEdit, DBComboBox, DBText, DBNavigator, DBGrid,
  Timer, PopupMenu, MenuItem, ColorDialog, Memo
};

struct TBoundsSpec {
  int left = 0, top = 0, width = 0, height = 0;
};

// A grid column of a table: field, title, width, read-only.
struct TColumnSpec {
  std::string field;
  std::string title;
  int width = 64;
  bool readOnly = false;
};

// One row of a form's table. `parent` names a panel (empty: the form; for a menu item, its
// popup menu). `caption` is a button's or label's caption and an edit's text. `events` maps
// an event name ("OnClick") to a handler name registered with the form.
struct ComponentSpec {
  std::string name{};
  TComponentKind kind = TComponentKind::Panel;
  std::string parent{};
  TBoundsSpec bounds{};
  std::string caption{};
  int tabOrder = -1;  // -1: after the siblings before it
  db::TDataSource* dataSource = nullptr;
  std::string dataField{};
  std::vector<std::pair<std::string, std::string>> events{};
  // Less common properties.
  bool visible = true;
  bool enabled = true;
  bool tabStop = true;
  bool readOnly = false;
  bool isDefault = false;
  bool isCancel = false;
  TColor color = clNone;
  int fontSize = 0;
  int interval = 0;  // timers; 0 keeps the default
  std::vector<std::string> items{};  // combo boxes' items, a memo's lines
  bool dropDownList = false;       // combo boxes: no typing
  std::vector<TColumnSpec> columns{};  // grids
  std::string popupMenu{};
  int modalResult = 0;  // buttons
  std::string fontName{};  // memos
};

enum class TPosition { poDesigned, poScreenCenter };

enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

class TForm : public TWinControl {
 public:
  explicit TForm(std::string name);
  ~TForm() override;

  // Where the window appears when first shown: its own bounds, or the centre of the screen.
  TPosition Position = TPosition::poDesigned;

  // Builds the components of the table, in its order; handler names resolve against the
  // handlers registered so far. An error in the table (unknown parent, handler or event,
  // duplicate name) throws.
  void Build(const std::vector<ComponentSpec>& table);
  // A name takes one handler: registering it again throws.
  void RegisterHandler(const std::string& name, THandler handler);

  // Components by name: EInvalidOperation when missing or of another class.
  TComponent* FindComponent(const std::string& name) const;
  template <typename T>
  T& Get(const std::string& name) const {
    auto* c = dynamic_cast<T*>(FindComponent(name));
    if (!c) throw EInvalidOperation("Component " + name + " not found in " + Name());
    return *c;
  }
  TPanel& Panel(const std::string& n) const { return Get<TPanel>(n); }
  TLabel& Label(const std::string& n) const { return Get<TLabel>(n); }
  TEdit& Edit(const std::string& n) const { return Get<TEdit>(n); }
  TButton& Button(const std::string& n) const { return Get<TButton>(n); }
  TComboBox& ComboBox(const std::string& n) const { return Get<TComboBox>(n); }
  TDBEdit& DBEdit(const std::string& n) const;
  TDBComboBox& DBComboBox(const std::string& n) const;
  TDBText& DBText(const std::string& n) const;
  TDBNavigator& DBNavigator(const std::string& n) const;
  TDBGrid& DBGrid(const std::string& n) const;
  TTimer& Timer(const std::string& n) const { return Get<TTimer>(n); }
  TMemo& Memo(const std::string& n) const { return Get<TMemo>(n); }
  TPopupMenu& Popup(const std::string& n) const { return Get<TPopupMenu>(n); }
  TMenuItem& MenuItem(const std::string& n) const { return Get<TMenuItem>(n); }
  TColorDialog& ColorDialog(const std::string& n) const { return Get<TColorDialog>(n); }

  // Life cycle. The application runs Create once after construction.
  void Create();
  // Shows the window: OnShow, OnActivate, then the focus goes to the active control (or the
  // first in tab order) with its OnEnter.
  void ShowForm();
  void HideForm();
  // Closes through OnClose (caNone keeps the form open).
  void Close();
  // Shows the form modally until ModalResult is set or the form closes.
  int ShowModal();
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int result);
  bool IsShown() const;

  bool KeyPreview = false;
  TNotifyEvent OnCreate, OnShow, OnActivate, OnDestroy;
  TCloseEvent OnClose;
  // Runs each time the window becomes the active one on the desktop (shown, back from another
  // window or program); OnActivate keeps the class library's sense.
  TNotifyEvent OnWindowActivate;

  // The control with the focus in this form (nullptr: the form itself).
  TWinControl* ActiveControl() const { return active_; }
  void SetActiveControl(TWinControl* control);
  // Moves the focus to the next (or previous) control in tab order from `from`, wrapping.
  void SelectNext(TWinControl* from, bool forward = true, bool checkTabStop = true);
  TWinControl* FindNextControl(TWinControl* from, bool forward, bool checkTabStop) const;
  // Every focusable control in tab order.
  std::vector<TWinControl*> TabList() const;

  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  // The title bar's buttons, TBorderIcon flags. Without the system menu the window has no
  // close box; the desktop's close command still reaches OnClose.
  void SetBorderIcons(unsigned icons);
  // The form's class as the program names it ("TForm1"); a shown form's window carries it in
  // the property kFormClassProperty, for readers that do not link the screen layer.
  std::string ClassName() const;
  void BindEvent(const std::string& event, const THandler& handler) override;

  // Runs `work` with the user's input to this form dropped, also what was queued meanwhile and
  // arrives after it, and the second click of a double click whose first click started it.
  void WithoutUserInput(const std::function<void()>& work);

  // The layer's own entry points (controls call them).
  void FocusControl(TWinControl* control);       // SetFocus of a control
  void DefocusIfInside(TControl* control);       // a control is about to be hidden or disabled
  class FocusGuard;                              // Qt focus changes made by us run nothing
  void Register(QWidget* widget, TWinControl* control);
  TWinControl* ControlOf(QObject* object) const;
  bool HandleEvent(QObject* receiver, QEvent* event);

 private:
  template <typename T>
  T& Add(std::unique_ptr<T> component);
  void AddFromSpec(const ComponentSpec& spec);
  bool ChangeFocus(TWinControl* to);
  void PutQtFocus(TWinControl* control);
  bool PressWillBeDropped(const QWidget* widget) const;
  bool DropsSecondPress(QObject* receiver, QEvent* event);
  bool HandleKey(QObject* receiver, QKeyEvent* event);
  bool DialogKey(int key, TWinControl* control);
  bool Accelerator(char letter);
  void Activate();
  bool DoClose();

  class Filter;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<Filter> filter_;
  std::vector<std::unique_ptr<TComponent>> components_;
  std::map<std::string, TComponent*> by_name_;
  std::map<std::string, THandler> handlers_;
  std::map<QWidget*, TWinControl*> widgets_;
  TWinControl* active_ = nullptr;
  // The control whose OnEnter ran last without an OnExit since; returning to the form from
  // another window (a modal form, a message box) gives it the focus back without events.
  TWinControl* entered_ = nullptr;
  int focus_guard_ = 0;
  int input_dropped_ = 0;
  // The last mouse press on the form (event time, widget), and the one that started the last
  // command run without input: a press that makes a double click with it is dropped.
  quint64 last_press_time_ = 0;
  QPointer<QWidget> last_press_widget_;
  quint64 command_press_time_ = 0;
  QPointer<QWidget> command_press_widget_;
  std::chrono::steady_clock::time_point last_press_clock_{};
  std::chrono::steady_clock::time_point command_press_clock_{};
  // When the last command run without input ended: the input that waited for it comes then.
  std::chrono::steady_clock::time_point command_end_clock_{};
  // The last click on the form's window as the window system delivered it: its time and place,
  // the widget it landed on and the focused control once it was pressed. The second press of a
  // double click whose first click changed what lies beneath (another widget or window there,
  // the focus moved) is dropped wherever it lands.
  struct FirstClick {
    bool armed = false;
    quint64 time = 0;
    QPointF global;
    QPointer<QWidget> widget;
    TWinControl* active = nullptr;
  } first_click_;
  unsigned focus_changes_ = 0;          // every focus change made, nested ones included
  std::vector<TWinControl*> exiting_;   // controls whose OnExit is running
  QPointer<QWidget> mouse_focus_;       // the widget whose click moved the focus (FocusIn)
  bool mouse_refused_ = false;          // and whether an exit refused that change
  bool forwarding_ = false;
  bool closing_ = false;
  int modal_result_ = 0;
  QEventLoop* modal_loop_ = nullptr;  // the loop of a running ShowModal
};

class TForm::FocusGuard final {
 public:
  explicit FocusGuard(TForm& form) : form_(form) { ++form_.focus_guard_; }
  ~FocusGuard() { --form_.focus_guard_; }
  FocusGuard(const FocusGuard&) = delete;
  FocusGuard& operator=(const FocusGuard&) = delete;

 private:
  TForm& form_;
};

inline constexpr const char* kFormClassProperty = "veldorin_form_class";

// Modal results.
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

}  // namespace veldorin::vcl
