// The framework's button family, drawn entirely by the framework: TALabel
// lays out a picture and a multi-line caption ("|" breaks a line) and can
// look like a button face; TAStateButton behaves as a push button, a toggle
// or a radio button, with a keyboard shortcut offered by the form helper and
// Enter/Escape roles whose names it appends to its hint. Neither takes the
// keyboard focus: they are the program's windowless controls.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "framework/form_text.h"
#include "framework/gui/colors.h"
#include "framework/gui/form.h"
#include "framework/gui/image_list.h"
#include "framework/gui/panel.h"
#include "framework/gui/virtual_keys.h"

enum TALayout { taGlyphLeft, taGlyphTop, taGlyphRight, taGlyphBottom };
enum TALayoutSecondary { talCenter, talLeftTop, talRightBottom };
enum TTextAlignment { taLeftJustify, taRightJustify, taCenter };

class TALabel : public QWidget, public aFormTextTarget, public aGraphicControl {
  Q_OBJECT

 public:
  explicit TALabel(QWidget* parent = nullptr);
  ~TALabel() override;

  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  void SetAlignment(TTextAlignment a);
  void SetBevel(TBevelCut b);
  void SetBorder(bool v);
  void SetShifted(bool v);
  void SetGrayed(bool v);
  void SetChecked(bool v);
  void SetLayout(TALayout v);
  void SetLayoutSecondary(TALayoutSecondary v);
  void SetMargin(int v);
  void SetSpacing(int v);
  void SetImageList(TImageList* list);
  void SetImageIndex(int v);
  void SetImageIndex2(int v);
  void SetBackImageList(TImageList* list);
  void SetBackImageIndex(int v);
  void SetBackImageIndex2(int v);
  void SetColor(TColor c);
  void SetParentColor(bool v);
  void SetSecondColor(TColor c);
  void SetHighlightColor(TColor c);
  void SetFontColor(TColor c);
  void SetFontColor2(TColor c);

  TBevelCut Bevel() const { return bevel_; }
  bool Border() const { return border_; }
  bool Shifted() const { return shifted_; }
  bool Grayed() const { return grayed_; }
  bool Checked() const { return checked_; }
  bool Opaque() const { return opaque_; }
  TColor HighlightColor() const { return highlightColor_; }
  int ImageIndex() const { return imageIndex_; }
  TImageList* ImageList() const { return imageList_; }
  TImageList* BackImageList() const { return backImageList_; }
  // Where the last paint put the caption and the picture (empty when none).
  QRect TextRect() const { return textRect_; }
  QRect PictureRect() const { return pictureRect_; }
  // The font the caption is drawn with: the control's (its window's), never smaller for one caption.
  QFont CaptionFont() const { return font(); }
  // Whether the caption shows whole at that font: wrapped at words within the control's width, its
  // letters within its height (the blank above and below them may go).
  bool CaptionFits() const;

  std::function<void(TALabel*)> OnClick, OnDblClick, OnMouseEnter, OnMouseLeave;
  // A mouse button pressed or released over the label, and the pointer moved
  // (while a button is held; at any time with mouse tracking on), at client
  // coordinates, with the modifier keys held. They run before the label's own
  // handling (a button's press, click or release).
  std::function<void(TALabel*, Qt::MouseButton button, TKeyModifiers shift, int x, int y)> OnMouseDown, OnMouseUp;
  std::function<void(TALabel*, TKeyModifiers shift, int x, int y)> OnMouseMove;

  // Whether the hint shows as a tool tip over the label. With ParentShowHint
  // (the default) the label shows hints as its parent does (ShowsHints);
  // setting ShowHint takes the label's own choice instead.
  void SetShowHint(bool show);
  bool ShowHint() const;
  void SetParentShowHint(bool v) { parentShowHint_ = v; }
  bool ParentShowHint() const { return parentShowHint_; }

  // aFormTextTarget
  Kind FormTextKind() const override { return kControl; }
  std::string GetFormText() const override { return caption_; }
  void SetFormText(aStrd text) override { SetCaption(text.Str()); }
  std::string GetHint() const override;
  void SetHint(aStrd text) override;
  void SetEnabled(bool e) override { setEnabled(e); }
  // aGraphicControl: a label answers no key.
  std::intptr_t WindowlessMessage(std::uint32_t, std::intptr_t, std::intptr_t) override { return 0; }

  void UpdateOpaque();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  // Run the OnMouseDown, OnMouseMove and OnMouseUp events.
  void MouseDown(QMouseEvent* e);
  void MouseMove(QMouseEvent* e);
  void MouseUp(QMouseEvent* e);
  virtual void MouseEntered();
  virtual void MouseLeft();
  TColor BackgroundColor() const;

  std::string hint_;
  bool backFromParent_ = false;

 private:
  std::string caption_;
  TTextAlignment alignment_ = taCenter;
  TBevelCut bevel_ = bvNone;
  bool border_ = false, shifted_ = false, grayed_ = false, checked_ = false;
  TALayout layout_ = taGlyphLeft;
  TALayoutSecondary layoutSecondary_ = talCenter;
  int margin_ = -1, spacing_ = 4;
  QPointer<TImageList> imageList_, backImageList_;
  int imageIndex_ = 0, imageIndex2_ = -1, backImageIndex_ = -1, backImageIndex2_ = -1;
  TColor color_ = clBtnFace;
  bool parentColor_ = true;
  TColor secondColor_ = clNone, highlightColor_ = clNone, fontColor_ = clNone, fontColor2_ = clNone;
  bool opaque_ = false;
  bool showHint_ = true, parentShowHint_ = true;
  QRect textRect_, pictureRect_;

  // The room the caption has beside or under the picture.
  QSize CaptionRoom() const;
};

// Whether hints show over a widget: a label's ShowHint; for another widget its
// own setting when it has one (SetShowHint), else its parent's; true at the top.
bool ShowsHints(const QWidget* w);
// A container's (a form's, a panel's) setting, which the labels on it follow.
void SetShowHint(QWidget* w, bool show);

class TAStateButton : public TALabel {
  Q_OBJECT

 public:
  explicit TAStateButton(QWidget* parent = nullptr);

  void SetKey(TVirtualKey key);
  void SetKeyMods(TKeyModifiers mods);
  void SetCancel(bool v);
  void SetDefault(bool v);
  void SetFlat(bool v);
  void SetAllowAllUp(bool v);
  void SetGroupIndex(int v);
  void SetHintText(const std::string& hint);
  // Changes Down as code: no click, no user event.
  void SetDown(bool v);

  TVirtualKey Key() const { return key_; }
  TKeyModifiers KeyMods() const { return keyMods_; }
  bool Down() const { return down_; }
  bool AllowAllUp() const { return allowAllUp_; }
  int GroupIndex() const { return groupIndex_; }
  bool IsDefault() const { return default_; }
  bool IsCancel() const { return cancel_; }
  bool Pressed() const { return pressed_; }
  bool Hot() const { return hot_; }
  const std::string& Hint() const { return hint_; }

  void UpdateLook();
  void UpdateHot();
  void UpdateHint();
  std::intptr_t WindowlessMessage(std::uint32_t message, std::intptr_t key, std::intptr_t mods) override;
  void SetHint(aStrd text) override { SetHintText(text.Str()); }

 protected:
  // The operator's click: runs the OnClick event.
  virtual void Click();
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void MouseEntered() override;
  void MouseLeft() override;
  // Another button of this group went down.
  void GroupButtonPressed(int group, TAStateButton* sender);
  void BroadcastGroup();

  bool down_ = false;

 private:
  TVirtualKey key_ = vkNone;
  TKeyModifiers keyMods_ = vkmNone;
  bool cancel_ = false, default_ = false, flat_ = false, allowAllUp_ = false;
  int groupIndex_ = 0;
  bool pressed_ = false, hot_ = false;
};
