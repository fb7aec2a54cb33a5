// Edge alignment of child widgets, which Qt has no twin of: a child aligned
// top, bottom, left or right is stacked at that edge of its parent, one
// aligned client fills what is left. The alignment is a property of the
// child; a parent lays its children out when it is resized (plain parents
// through EnableChildAlignment, TAPanel by its own rules). Also the two
// controls the form helper binds: the splitter and the header control.
#pragma once

#include <QHeaderView>
#include <QWidget>

#include <functional>
#include <vector>

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

TAlign AlignOf(const QWidget* w);
// Stores the alignment and realigns the parent.
void SetAlign(QWidget* w, TAlign align);

// Places the children of `parent` that `counts` accepts, by effective
// alignment (their own, or `force` for those with none) inside `area`, with
// `spacing` between stacked ones; with `center`, unaligned children are
// centred. `aligning` (may be null) goes first in its group.
struct aAlignParams {
  QRect area;
  int spacing = 0;
  bool center = false;
  TAlign force = alNone;
  QWidget* aligning = nullptr;
};
void AlignControls(QWidget* parent, const aAlignParams& params);
// The children that take part: visible ones, or all while the parent is not shown yet.
bool ChildCounts(const QWidget* child);

// A plain parent (form, frame) aligns its children when resized and when asked.
void EnableChildAlignment(QWidget* parent);
void RealignChildren(QWidget* parent);
// While suspended (counted), a parent does not realign.
void SuspendAlignment(QWidget* parent);
void ResumeAlignment(QWidget* parent);

// A bar between two aligned controls: dragging it resizes the control it is
// docked against (the partner) and realigns the parent.
class TSplitter : public QWidget {
 public:
  explicit TSplitter(QWidget* parent, TAlign align = alLeft, int thickness = 4);
  // The operator moved the splitter; not fired for changes made by code.
  std::function<void(TSplitter*)> OnMoved;
  // The control whose facing edge touches this splitter, or null.
  QWidget* Partner() const;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QWidget* dragPartner_ = nullptr;
  QPoint dragStart_;
  int startSize_ = 0;
};

// A row of resizable column headings.
class THeaderControl : public QHeaderView {
 public:
  explicit THeaderControl(QWidget* parent);
  void SetSections(const QStringList& titles, const std::vector<int>& widths);
  int SectionCount() const { return count(); }
  int SectionWidth(int i) const { return sectionSize(i); }
  void SetSectionWidth(int i, int width);
  // The operator resized a section (section -1: widths restored by the form helper).
  std::function<void(THeaderControl*, int section)> OnSectionResize;

 private:
  bool settingByCode_ = false;
};
