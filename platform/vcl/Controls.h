// The controls of the screen layer, with the class library's names, properties and events,
// rendered by Qt 6 widgets. Every widget belongs to its form's window (Qt's parent tree owns
// it; the form owns the window and destroys its components before it). Focus, Enter/Exit and
// key routing are the form's work (Forms.h), not Qt's. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/vcl/DataModule.h"
#include "platform/win/SysUtils.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QPlainTextEdit;
class QTimer;

namespace veldorin::vcl {

class TForm;
class TWinControl;
class TPopupMenu;

// Colours as the class library keeps them: 0x00BBGGRR.
using TColor = int32_t;
constexpr TColor clNone = -1;
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clYellow = 0x00FFFF,
                 clBtnFace = 0xF0F0F0, clWindow = 0xFFFFFF;

// Modifier keys of a key event.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;

// Virtual key codes of the keys the screens test.
constexpr int VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32,
              VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38,
              VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46, VK_F1 = 112;

using TNotifyEvent = std::function<void(TComponent& sender)>;
using TKeyPressEvent = std::function<void(TComponent& sender, char& key)>;
using TKeyEvent = std::function<void(TComponent& sender, int& key, TShiftState shift)>;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TComponent& sender, TCloseAction& action)>;

enum class TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TNavClickEvent = std::function<void(TComponent& sender, TNavigateBtn button)>;

// A handler as a form's table binds it to an event by name.
using THandler = std::variant<TNotifyEvent, TKeyPressEvent, TKeyEvent, TCloseEvent, TNavClickEvent>;

// The class library's error for an operation the control's state forbids.
class EInvalidOperation final : public win::Exception {
 public:
  using Exception::Exception;
};
inline constexpr const char* SCannotFocus = "Cannot focus a disabled or invisible window";
// The delete confirmation of the navigator and the grid, in the users' language.
inline constexpr const char* SDeleteRecordQuestion = "Excluir registro?";

// A visual component: a widget with bounds, visibility, enabled state, colour and font size.
class TControl : public TComponent {
 public:
  ~TControl() override;

  TForm& Form() const { return form_; }
  TWinControl* Parent() const { return parent_; }
  QWidget* Widget() const { return widget_; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Visible and enabled, with every parent up to the form.
  bool Showing() const;

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  int FontSize() const;
  void SetFontSize(int points);
  virtual std::string Caption() const { return caption_; }
  virtual void SetCaption(const std::string& caption);

  void Repaint();
  // Runs OnClick, as a program's call does: also when the control is disabled.
  virtual void Click();

  // Binds an event named as in a form's table; an unknown event or a handler of the wrong
  // kind is an error of the table.
  virtual void BindEvent(const std::string& event, const THandler& handler);

  TNotifyEvent OnClick, OnDblClick;
  TPopupMenu* PopupMenu = nullptr;  // owned by the form
  int Tag = 0;

 protected:
  TControl(std::string name, TForm& form, TWinControl* parent, QWidget* widget);
  // The object that scopes this control's Qt connections: they die with the control.
  QObject* Context() const { return context_.get(); }
  // Connects the widget's clicks and double clicks to OnClick/OnDblClick.
  void WatchMouse();

 private:
  TForm& form_;
  TWinControl* parent_;
  QPointer<QWidget> widget_;  // owned by the form's window
  std::unique_ptr<QObject> context_;
  std::unique_ptr<QObject> mouse_watch_;
  bool visible_ = true, enabled_ = true;
  TColor color_ = clNone;
  std::string caption_;
};

// A control that can hold the focus and contain other controls.
class TWinControl : public TControl {
 public:
  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int order) { tab_order_ = order; }
  bool TabStop = true;

  bool CanFocus() const { return Showing(); }
  bool Focused() const;
  // Moves the focus here with the form's Exit/Enter order; EInvalidOperation when the control
  // or a parent is hidden or disabled.
  void SetFocus();

  // The children in creation order (not owned).
  const std::vector<TControl*>& Controls() const { return children_; }
  bool ContainsControl(const TControl* control) const;

  void BindEvent(const std::string& event, const THandler& handler) override;

  TNotifyEvent OnEnter, OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;

  // The control's own part of entering and leaving, before OnEnter/OnExit (data-aware
  // controls write their field on leaving). Throws to keep the focus.
  virtual void DoEnterDefault() {}
  virtual void DoExitDefault() {}
  // The control's own handling of a key nobody swallowed; true when it consumed the key.
  virtual bool DefaultKeyDown(int key, TShiftState shift) { (void)key; (void)shift; return false; }
  virtual bool DefaultKeyPress(char key) { (void)key; return false; }
  // Tab moves inside the control (grids) instead of to the next control.
  virtual bool HandleTab(bool forward) { (void)forward; return false; }
  // The widget that takes Qt's keyboard focus.
  virtual QWidget* FocusWidget() const { return Widget(); }

 protected:
  TWinControl(std::string name, TForm& form, TWinControl* parent, QWidget* widget);
  friend class TControl;

 private:
  int tab_order_ = 0;
  std::vector<TControl*> children_;
};

// A panel: a frame that groups controls.
class TPanel final : public TWinControl {
 public:
  TPanel(std::string name, TForm& form, TWinControl* parent);
  void SetCaption(const std::string& caption) override;

 private:
  QLabel* label_;  // owned by the panel's widget
};

// A static text.
class TLabel final : public TControl {
 public:
  TLabel(std::string name, TForm& form, TWinControl* parent);
  void SetCaption(const std::string& caption) override;
};

// A one-line text box.
class TEdit : public TWinControl {
 public:
  TEdit(std::string name, TForm& form, TWinControl* parent);
  std::string Text() const;
  void SetText(const std::string& text);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  int MaxLength() const;
  void SetMaxLength(int length);
  void SetPasswordChar(char c);
  void SelectAll();
  void BindEvent(const std::string& event, const THandler& handler) override;

  // Runs when the user changes the text (typing, pasting) and when the program sets it.
  TNotifyEvent OnChange;

 protected:
  QLineEdit* LineEdit() const;
  // Called after a user's change of the text, before OnChange.
  virtual void UserChanged() {}
  bool setting_text_ = false;

 private:
  bool read_only_ = false;
};

// A multi-line text box holding a list of lines; read-only when the program only shows a text.
class TMemo final : public TWinControl {
 public:
  TMemo(std::string name, TForm& form, TWinControl* parent);
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  std::string FontName() const;
  void SetFontName(const std::string& family);

 private:
  QPlainTextEdit* Text() const;
  bool read_only_ = false;
};

// A push button; "&" in the caption marks its Alt accelerator.
class TButton final : public TWinControl {
 public:
  TButton(std::string name, TForm& form, TWinControl* parent);
  void SetCaption(const std::string& caption) override;
  // Enter clicks the default button unless another button has the focus; Esc clicks the
  // cancel button. Both may change at run time.
  bool Default = false;
  bool Cancel = false;
  // When not 0, clicking sets the form's modal result.
  int ModalResult = 0;
  void Click() override;
  // The accelerator letter (upper case), 0 without one.
  char Accelerator() const;
};
using TBitBtn = TButton;

// A combo box. OnChange runs on the user's changes only (a program's setting of Text or
// ItemIndex does not run it).
class TComboBox : public TWinControl {
 public:
  enum class TComboBoxStyle { csDropDown, csDropDownList };
  TComboBox(std::string name, TForm& form, TWinControl* parent,
            TComboBoxStyle style = TComboBoxStyle::csDropDown);
  void SetItems(const std::vector<std::string>& items);
  std::vector<std::string> Items() const;
  int ItemIndex() const;
  void SetItemIndex(int index);
  std::string Text() const;
  void SetText(const std::string& text);
  void BindEvent(const std::string& event, const THandler& handler) override;

  TNotifyEvent OnChange;

 protected:
  QComboBox* Combo() const;
  virtual void UserChanged() {}
  bool setting_text_ = false;
};

// A timer; runs OnTimer every Interval milliseconds while Enabled (enabled on creation, as in
// the class library).
class TTimer final : public TComponent {
 public:
  explicit TTimer(std::string name);
  ~TTimer() override;
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  TNotifyEvent OnTimer;

 private:
  void Restart();
  std::unique_ptr<QTimer> timer_;
  int interval_ = 1000;
  bool enabled_ = true;
};

class TMenuItem final : public TComponent {
 public:
  TMenuItem(std::string name, std::string caption) : TComponent(std::move(name)), Caption(std::move(caption)) {}
  std::string Caption;
  bool Enabled = true, Visible = true;
  TNotifyEvent OnClick;
  void Click() { if (OnClick) OnClick(*this); }
};

// A popup menu: its items (owned by the form) in order. Right-clicking a control that names
// it shows it.
class TPopupMenu final : public TComponent {
 public:
  using TComponent::TComponent;
  ~TPopupMenu() override;
  std::vector<TMenuItem*> Items;
  // Shows the menu at a screen point and runs the chosen item's OnClick.
  void Popup(int x, int y);
};

// The colour dialog, through the Dialogs service.
class TColorDialog final : public TComponent {
 public:
  using TComponent::TComponent;
  TColor Color = clBlack;
  bool Execute();
};

// Strips the "&" accelerator marks from a caption ("&&" stays one "&").
std::string StripAccelerators(const std::string& caption);

}  // namespace veldorin::vcl
