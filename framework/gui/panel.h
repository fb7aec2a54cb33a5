// The container panel of the program's windows: children stacked at the
// edges with a fixed spacing inside a margin, a forced alignment for children
// without one, centred unaligned children, and a tight mode that shrink-wraps
// the children and makes the parent follow the natural size. Paints a tiled
// picture that lines up across nested panels, two bevels and a rounded border.
#pragma once

#include <QPointer>
#include <QWidget>

#include "framework/gui/align.h"
#include "framework/gui/colors.h"
#include "framework/gui/image_list.h"

enum TBevelCut { bvNone, bvLowered, bvRaised };
// bsSingle: a one-pixel frame line around the whole panel, inside which
// everything else lies (it counts in the panel's frame).
enum TBorderStyle { bsNone, bsSingle };

class TAPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TAPanel(QWidget* parent = nullptr);

  void SetImageList(TImageList* list);
  void SetImageIndex(int index);
  void SetMargins(int v);
  void SetBorderColor(TColor c);
  void SetBorderRound(int v);
  void SetForceAlign(TAlign a);
  void SetSpacing(int v);
  void SetTight(bool v);
  void SetCenter(bool v);
  void SetFreeCenter(bool v);
  void SetWidthMinLimit(int v);
  void SetHeightMinLimit(int v);
  void SetBevelInner(TBevelCut b);
  void SetBevelOuter(TBevelCut b);
  void SetBevelWidth(int v);
  void SetBorderWidth(int v);
  void SetColor(TColor c);
  void SetParentColor(bool v);
  void SetBorderStyle(TBorderStyle v);
  // The panel's own alignment in its parent (as SetAlign and AlignOf of any control).
  void SetAlign(TAlign a) { ::SetAlign(this, a); }
  TAlign Align() const { return AlignOf(this); }
  // Off: a resize repaints only what it uncovers, the rest stays as painted.
  void SetFullRepaint(bool v);
  // Whether Tab stops at the panel, and its place among its parent's
  // controls in the Tab sequence (clamped to the controls there are).
  void SetTabStop(bool v);
  bool TabStop() const { return focusPolicy() & Qt::TabFocus; }
  void SetTabOrder(int order);
  int TabOrder() const;

  TImageList* ImageList() const { return imageList_; }
  int ImageIndex() const { return imageIndex_; }
  int Margins() const { return margins_; }
  TAlign ForceAlign() const { return forceAlign_; }
  int Spacing() const { return spacing_; }
  bool Tight() const { return tight_; }
  bool Center() const { return center_; }
  TBevelCut BevelInner() const { return bevelInner_; }
  TBevelCut BevelOuter() const { return bevelOuter_; }
  int BevelWidth() const { return bevelWidth_; }
  int BorderWidth() const { return borderWidth_; }
  TColor Color() const { return color_; }
  bool ParentColor() const { return parentColor_; }
  TBorderStyle BorderStyle() const { return borderStyle_; }
  bool FullRepaint() const { return !testAttribute(Qt::WA_StaticContents); }
  bool HasTile() const { return !tile_.isNull(); }

  // Computes the natural size (and applies it when tight).
  QSize ComputeNaturalSize();
  int NaturalWidth() const { return naturalWidth_; }
  int NaturalHeight() const { return naturalHeight_; }
  // The frame inside the client area: frame line, border, margins and bevels.
  int Frame() const;

  // The align-controls step: tight pass, then the children.
  Q_INVOKABLE void Realign();
  void RealignFor(QWidget* aligning);
  Q_INVOKABLE void ScaleChanged();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void childEvent(QChildEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void TightPass(QWidget* aligning);
  void AlignTheChildren(QWidget* aligning);
  void RebuildTile();

  QPointer<TImageList> imageList_;
  int imageIndex_ = 0;
  int margins_ = 0;
  TColor borderColor_ = clBlack;
  int borderRound_ = 0;
  TAlign forceAlign_ = alNone;
  int spacing_ = 0;
  bool tight_ = false;
  bool center_ = false;
  bool freeCenter_ = false;
  int widthMinLimit_ = 0;
  int heightMinLimit_ = 0;
  TBevelCut bevelInner_ = bvLowered;
  TBevelCut bevelOuter_ = bvNone;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  TBorderStyle borderStyle_ = bsNone;

  QImage tile_;
  int naturalWidth_ = 0;
  int naturalHeight_ = 0;
  int tightDepth_ = 0;
  int aligning_ = 0;
};

// The size a windowed child shows of its content: a panel's natural size,
// a tab widget's current page, a control holding just one panel.
QSize ContentSize(QWidget* w);
// Sets a control's size by its effective alignment (0 keeps a side).
void ApplySize(QWidget* w, TAlign effective, int width, int height);
