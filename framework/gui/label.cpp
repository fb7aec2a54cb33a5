/*
 * Paints captions with optional pictures, frames and background pictures, and builds push, toggle
 * and radio buttons on the same painting. Setters store a value and ask for a repaint; paintEvent
 * then works out colours, measures the caption and places text and picture afresh. CaptionFits
 * measures with the same helper and width as the paint, so it judges the lines that are drawn. The
 * state button keeps down_, pressed_ and hot_ from mouse, key and group changes, and UpdateLook
 * turns them into bevel, border, shift and highlight, so it has to run after they change.
 */
#include "framework/gui/label.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "platform/win/message.h"

namespace {
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

// Right and bottom as exclusive edges.
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

// Places a box of `size` in `c`: centred, or `margin` from the side the layout names.
QRect Place(QSize size, const QRect& c, int margin, TALayout layout, TALayoutSecondary secondary) {
  int left = (c.x() + Right(c) - size.width()) / 2;
  int top = (c.y() + Bottom(c) - size.height()) / 2;
  // A negative margin leaves the box centred both ways. For a box 40 wide in a control 100 wide
  // from x 0, centring gives 30, margin 4 at the left gives 4, and at the right 100 - 4 - 40 = 56.
  if (margin >= 0) {
    // The layout fixes one axis; the secondary layout may move the box on the other, and otherwise
    // that axis stays centred.
    const bool across = layout == taGlyphTop || layout == taGlyphBottom;
    if (layout == taGlyphLeft || (across && secondary == talLeftTop))
      left = c.x() + margin;
    else if (layout == taGlyphRight || (across && secondary == talRightBottom))
      left = Right(c) - margin - size.width();
    if (layout == taGlyphTop || (!across && secondary == talLeftTop))
      top = c.y() + margin;
    else if (layout == taGlyphBottom || (!across && secondary == talRightBottom))
      top = Bottom(c) - margin - size.height();
  }
  return QRect(QPoint(left, top), size);
}

TALayout Opposite(TALayout l) {
  switch (l) {
    case taGlyphLeft: return taGlyphRight;
    case taGlyphRight: return taGlyphLeft;
    case taGlyphTop: return taGlyphBottom;
    default: return taGlyphTop;
  }
}

QString CaptionText(const std::string& caption) {
  QString t = Q(caption);
  t.replace('|', '\n');
  return t;
}

// A caption laid out as the paint draws it: wrapped at words in a box `width` wide, its lines a line
// spacing apart, each drawn as laid out here (drawing into a box as wide as the widest line could wrap
// it again elsewhere). The box its lines take, and where its letters begin and end below the box's top.
struct CaptionShape {
  QSize box;
  int inkTop = 0, inkBottom = 0;
  std::vector<std::pair<QString, int>> lines;  // each line's text and width
};
// Lets QTextLayout choose the line breaks, then measures each line with the font metrics. The
// lines are kept with their widths so that the paint can draw them without wrapping again.
CaptionShape MeasureCaption(const QFont& font, const QString& text, int width) {
  const QFontMetrics fm(font);
  CaptionShape shape;
  QString lines = text;
  // QTextLayout breaks a line at the line separator character, not at a plain newline.
  lines.replace('\n', QChar::LineSeparator);
  QTextLayout layout(lines, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  int top = 0, inkTop = INT_MAX, inkBottom = INT_MIN, widest = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), top += fm.lineSpacing()) {
    line.setLineWidth(width);
    // The blanks and the separator at a line's end are cut, or they would count in its width and
    // push right-aligned and centred lines off their place.
    QString said = lines.mid(line.textStart(), line.textLength());
    while (!said.isEmpty() && (said.back().isSpace() || said.back() == QChar::LineSeparator)) said.chop(1);
    const int wide = fm.horizontalAdvance(said);
    widest = std::max(widest, wide);
    shape.lines.emplace_back(said, wide);
    // The ink rectangle is relative to the baseline, so the ascent is added below to count from
    // the top of the box. A line without ink still takes its height but leaves the ink limits
    // alone.
    const QRect ink = fm.tightBoundingRect(said);
    if (ink.isEmpty()) continue;
    inkTop = std::min(inkTop, top + fm.ascent() + ink.top());
    inkBottom = std::max(inkBottom, top + fm.ascent() + ink.bottom() + 1);
  }
  layout.endLayout();
  // top has moved on a full spacing after the last line, which needs just the font's height: two
  // lines at spacing 15 and height 13 give 30 - 15 + 13 = 28.
  if (!shape.lines.empty()) shape.box = QSize(widest, top - fm.lineSpacing() + fm.height());
  // With no ink in any line the limits still stand crossed at their start values, and both stay 0.
  if (inkTop <= inkBottom) shape.inkTop = inkTop, shape.inkBottom = inkBottom;
  return shape;
}
}  // namespace

// ---- label ---------------------------------------------------------------------------------------------
TALabel::TALabel(QWidget* parent) : QWidget(parent) {
  resize(25, 25);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
}

// The cache holds this label by plain pointer and would call update on it at the list's next
// change, so the label leaves the cache here.
TALabel::~TALabel() { TListCashe::Instance().Move(this, imageList_, nullptr); }

// Makes a setter that does nothing for an unchanged value. The last argument is true for the
// fields UpdateOpaque reads; a new field used there needs it too, or opaque_ goes stale.
#define LABEL_SETTER(Name, field, Type, opaque) \
  void TALabel::Set##Name(Type v) {             \
    if (field == v) return;                     \
    field = v;                                  \
    if (opaque) UpdateOpaque();                 \
    update();                                   \
  }
LABEL_SETTER(Alignment, alignment_, TTextAlignment, false)
LABEL_SETTER(Bevel, bevel_, TBevelCut, true)
LABEL_SETTER(Border, border_, bool, true)
LABEL_SETTER(Shifted, shifted_, bool, false)
LABEL_SETTER(Checked, checked_, bool, false)
LABEL_SETTER(Layout, layout_, TALayout, false)
LABEL_SETTER(LayoutSecondary, layoutSecondary_, TALayoutSecondary, false)
LABEL_SETTER(Margin, margin_, int, false)
LABEL_SETTER(Spacing, spacing_, int, false)
LABEL_SETTER(ImageIndex, imageIndex_, int, false)
LABEL_SETTER(ImageIndex2, imageIndex2_, int, false)
LABEL_SETTER(BackImageIndex, backImageIndex_, int, false)
LABEL_SETTER(BackImageIndex2, backImageIndex2_, int, false)
LABEL_SETTER(Color, color_, TColor, true)
LABEL_SETTER(ParentColor, parentColor_, bool, true)
LABEL_SETTER(SecondColor, secondColor_, TColor, true)
LABEL_SETTER(HighlightColor, highlightColor_, TColor, true)
LABEL_SETTER(FontColor, fontColor_, TColor, false)
LABEL_SETTER(FontColor2, fontColor2_, TColor, false)
#undef LABEL_SETTER

void TALabel::SetCaption(const std::string& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  // What a reader of the screen hears: the caption on one line.
  setAccessibleName(QString::fromLocal8Bit(caption.c_str()).replace('|', ' '));
  update();
}

void TALabel::SetGrayed(bool v) {
  // BackgroundColor reads this flag: a grayed label stands on its parent's colour, not on its own
  // or its second colour.
  backFromParent_ = v;
  if (grayed_ == v) return;
  grayed_ = v;
  update();
}

void TALabel::SetImageList(TImageList* list) {
  if (imageList_ == list) return;
  // The cache needs the old list to find the link to leave, so the move comes before the
  // assignment.
  TListCashe::Instance().Move(this, imageList_, list);
  imageList_ = list;
  update();
}

void TALabel::SetBackImageList(TImageList* list) {
  if (backImageList_ == list) return;
  backImageList_ = list;
  update();
}

std::string TALabel::GetHint() const { return hint_; }

void TALabel::SetHint(aStrd text) {
  hint_ = text.Str();
  setToolTip(Q(hint_));
}

void TALabel::SetShowHint(bool show) {
  showHint_ = show;
  // An explicit setting ends the following of the parent; from here on showHint_ alone decides.
  parentShowHint_ = false;
}

bool TALabel::ShowHint() const { return parentShowHint_ ? ShowsHints(parentWidget()) : showHint_; }

bool ShowsHints(const QWidget* w) {
  // The nearest widget with an answer of its own wins. A label answers for itself, which may lead
  // on to its parents; another widget answers by its ShowHint property; with no answer up to the
  // top, hints show.
  for (; w; w = w->parentWidget()) {
    if (auto* label = qobject_cast<const TALabel*>(w)) return label->ShowHint();
    const QVariant own = w->property("ShowHint");
    if (own.isValid()) return own.toBool();
  }
  return true;
}

void SetShowHint(QWidget* w, bool show) {
  if (auto* label = qobject_cast<TALabel*>(w))
    label->SetShowHint(show);
  else if (w)
    w->setProperty("ShowHint", show);
}

bool TALabel::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip && !ShowHint()) {
    // Returning here keeps QWidget::event from showing the tooltip text, which stays set for when
    // hints are allowed again.
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

void TALabel::MouseDown(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, e->button(), ModifierMaskFromQt(e->modifiers()), at.x(), at.y());
}

void TALabel::MouseMove(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  if (OnMouseMove) OnMouseMove(this, ModifierMaskFromQt(e->modifiers()), at.x(), at.y());
}

void TALabel::MouseUp(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  if (OnMouseUp) OnMouseUp(this, e->button(), ModifierMaskFromQt(e->modifiers()), at.x(), at.y());
}

// A plain label takes no press for itself: the event goes on to its parent.
void TALabel::mousePressEvent(QMouseEvent* e) {
  MouseDown(e);
  QWidget::mousePressEvent(e);
}

void TALabel::mouseMoveEvent(QMouseEvent* e) {
  MouseMove(e);
  QWidget::mouseMoveEvent(e);
}

void TALabel::mouseReleaseEvent(QMouseEvent* e) {
  MouseUp(e);
  QWidget::mouseReleaseEvent(e);
}

void TALabel::UpdateOpaque() {
  // Without any of these the background is not filled at all and what lies behind the label shows
  // through, so paintEvent tests this flag before filling.
  opaque_ = border_ || bevel_ != bvNone || !parentColor_ || secondColor_ != clNone || highlightColor_ != clNone;
  update();
}

TColor TALabel::BackgroundColor() const {
  TColor own = color_;
  QWidget* parent = parentWidget();
  TColor parentColour = clBtnFace;
  if (auto* panel = qobject_cast<TAPanel*>(parent))
    parentColour = panel->Color();
  else if (parent)
    parentColour = FromQColor(parent->palette().color(QPalette::Window));
  // The order gives the precedence: own or parent's colour, then the second colour when checked,
  // then the parent's colour when grayed. The highlight is mixed into whichever of them came out,
  // so it works in each state.
  if (parentColor_) own = parentColour;
  TColor bg = own;
  if (checked_ && secondColor_ != clNone) bg = secondColor_;
  if (backFromParent_) bg = parentColour;
  if (highlightColor_ != clNone) bg = MixColors(bg, highlightColor_);
  return ColorToRGB(bg);
}

QSize TALabel::CaptionRoom() const {
  // A checked label without a second picture keeps its first one.
  const int index = checked_ && imageIndex2_ >= 0 ? imageIndex2_ : imageIndex_;
  const bool picture = imageList_ && index >= 0 && index < imageList_->Count();
  const QSize picSize = picture ? QSize(imageList_->Width(), imageList_->Height()) : QSize();
  const bool beside = layout_ == taGlyphLeft || layout_ == taGlyphRight;
  // The caption gives up 2 pixels each way, and the picture's share on the axis where the picture
  // lies. With width 100, spacing 4, a picture 16 wide beside the text and margin 3, across is 100
  // - 4 - 16 - 2 = 78, less 6 for both margins: 72.
  int across = width() - 2, down = height() - 2;
  if (picture && beside) {
    across = width() - spacing_ - picSize.width() - 2;
    if (margin_ > 0) across -= 2 * margin_;
  } else if (picture) {
    down -= picSize.height() + spacing_;
  }
  // At least 1 each way, so a control smaller than its picture still gives the text layout a
  // positive width.
  return {std::max(across, 1), std::max(down, 1)};
}

bool TALabel::CaptionFits() const {
  const QString text = CaptionText(caption_);
  if (text.isEmpty()) return true;
  const QSize room = CaptionRoom();
  const CaptionShape shape = MeasureCaption(font(), text, room.width());
  // Word wrap does not break inside a word, so a word wider than the room shows up in the box's
  // width. For the height it is enough that the letters fit, because the paint moves the caption
  // to bring them inside.
  return shape.box.width() <= room.width() &&
         (shape.box.height() <= room.height() || shape.inkBottom - shape.inkTop <= room.height());
}

void TALabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TColor bg = BackgroundColor();
  const QColor light = ToQColor(ShiftColor(bg, 100)), dark = ToQColor(ShiftColor(bg, -100));
  QRect r = rect();
  const bool backPicture = backImageIndex_ >= 0 && backImageList_;
  if (border_ || backImageIndex_ >= 0) Frame3D(p, r, Qt::black, Qt::black);
  if (!backPicture && bevel_ == bvRaised) Frame3D(p, r, light, dark);
  if (!backPicture && bevel_ == bvLowered) Frame3D(p, r, dark, light);
  if (opaque_) {
    // A grayed label gets a flat fill even when it has a background picture.
    if (!backPicture || grayed_) {
      p.fillRect(r, ToQColor(bg));
    } else {
      int index = checked_ && backImageIndex2_ >= 0 ? backImageIndex2_ : backImageIndex_;
      // The picture is first drawn over the background colour at its own size, so its transparent
      // parts take that colour; the result is then stretched to the label.
      QImage back(backImageList_->Width(), backImageList_->Height(), QImage::Format_RGB888);
      back.fill(ToQColor(bg));
      {
        QPainter bp(&back);
        backImageList_->Draw(bp, 0, 0, index);
      }
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      // A pushed label shows its background one pixel down and right: black lines take the top row
      // and left column, and the picture loses its last row and column, so the stretch stays
      // nearly the same as unpushed.
      if (shifted_) {
        p.setPen(Qt::black);
        p.drawLine(r.x(), r.y(), Right(r) - 1, r.y());
        p.drawLine(r.x(), r.y(), r.x(), Bottom(r) - 1);
        p.drawImage(r.adjusted(1, 1, 0, 0), back, QRect(0, 0, back.width() - 1, back.height() - 1));
      } else {
        p.drawImage(r, back);
      }
    }
  }

  // Caption and picture.
  const QString text = CaptionText(caption_);
  int picIndex = checked_ && imageIndex2_ >= 0 ? imageIndex2_ : imageIndex_;
  const bool picture = imageList_ && picIndex >= 0 && picIndex < imageList_->Count();
  const QSize picSize = picture ? QSize(imageList_->Width(), imageList_->Height()) : QSize();
  const int align = alignment_ == taLeftJustify ? Qt::AlignLeft : alignment_ == taRightJustify ? Qt::AlignRight
                                                                                              : Qt::AlignHCenter;
  // The caption at the control's font: its window's, which is as small as its captions need (the
  // form helper's), never smaller for one caption alone.
  const CaptionShape shape = text.isEmpty() ? CaptionShape{} : MeasureCaption(font(), text, CaptionRoom().width());
  // The size is that of the lines as wrapped, not of the room, so the placement below works on the
  // real text block.
  const QSize textSize = shape.box;
  const QRect control = rect();
  textRect_ = QRect();
  pictureRect_ = QRect();
  if (!text.isEmpty() && !picture) {
    textRect_ = Place(textSize, control, margin_, layout_, layoutSecondary_);
  } else if (picture && text.isEmpty()) {
    pictureRect_ = Place(picSize, control, margin_, layout_, layoutSecondary_);
  } else if (picture) {
    // The box holds picture and caption together with the spacing between them. A picture 16 by 16
    // beside a caption 40 by 13 at spacing 4 makes 60 by 16; above or below it, 40 by 33.
    QSize box = (layout_ == taGlyphLeft || layout_ == taGlyphRight)
                    ? QSize(picSize.width() + textSize.width() + spacing_, std::max(picSize.height(), textSize.height()))
                    : QSize(std::max(picSize.width(), textSize.width()), picSize.height() + textSize.height() + spacing_);
    QRect placed = Place(box, control, margin_, layout_, layoutSecondary_);
    // Inside the common box the margin is 0, so the picture goes flush to its side and the caption
    // to the opposite one, which leaves exactly the spacing between them.
    pictureRect_ = Place(picSize, placed, 0, layout_, layoutSecondary_);
    textRect_ = Place(textSize, placed, 0, Opposite(layout_), layoutSecondary_);
  }
  // A caption whose lines are taller than the control keeps its letters inside: the blank above and
  // below them goes.
  if (!text.isEmpty()) {
    // In a control 10 high, a caption box 16 high is centred at top -3. With ink from 4 to 14 the
    // letters lie at 1 to 11, one pixel too low, so the caption moves up by 1.
    const int inkTop = textRect_.top() + shape.inkTop, inkBottom = textRect_.top() + shape.inkBottom;
    if (inkBottom > control.bottom() + 1) textRect_.translate(0, control.bottom() + 1 - inkBottom);
    else if (inkTop < control.top()) textRect_.translate(0, control.top() - inkTop);
  }
  // The shift comes after the fitting, which would otherwise undo it for a caption that just fills
  // the control.
  if (shifted_) {
    pictureRect_.translate(1, 1);
    textRect_.translate(1, 1);
  }
  // A grayed label draws no picture, though the caption is still placed as if it were there.
  if (picture && !grayed_) imageList_->Draw(p, pictureRect_.x(), pictureRect_.y(), picIndex);
  if (!text.isEmpty()) {
    TColor fc = fontColor_ == clNone ? FromQColor(palette().color(QPalette::WindowText)) : fontColor_;
    if (checked_ && fontColor2_ != clNone) fc = fontColor2_;
    // Each line where the layout put it, to the side the alignment names.
    const QFontMetrics fm(font());
    auto draw = [&](QPoint off) {
      int y = textRect_.top() + off.y();
      for (const auto& [line, wide] : shape.lines) {
        // QRect::right() is the last pixel inside, so 1 is added to get the edge the line's width
        // is taken from.
        const int x = align == Qt::AlignLeft    ? textRect_.left()
                      : align == Qt::AlignRight ? textRect_.right() + 1 - wide
                                                : textRect_.left() + (textRect_.width() - wide) / 2;
        p.drawText(QPoint(x + off.x(), y + fm.ascent()), line);
        y += fm.lineSpacing();
      }
    };
    if (grayed_) {
      // The grayed caption is drawn twice: a light copy one pixel down and right, then the dark
      // one over it by the draw call shared with the normal case.
      p.setPen(light);
      draw(QPoint(1, 1));
      p.setPen(dark);
    } else {
      p.setPen(ToQColor(fc));
    }
    draw(QPoint(0, 0));
  }
}

void TALabel::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  MouseEntered();
}

void TALabel::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  MouseLeft();
}

void TALabel::MouseEntered() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TALabel::MouseLeft() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TALabel::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange) UpdateOpaque();
  if (e->type() == QEvent::FontChange) update();
}

// ---- state button --------------------------------------------------------------------------------------
TAStateButton::TAStateButton(QWidget* parent) : TALabel(parent) {
  SetBevel(bvRaised);
  UpdateLook();
}

void TAStateButton::SetKey(TVirtualKey key) {
  key_ = key;
  UpdateHint();
}

void TAStateButton::SetKeyMods(TKeyModifiers mods) {
  keyMods_ = mods;
  UpdateHint();
}

void TAStateButton::SetCancel(bool v) {
  cancel_ = v;
  UpdateHint();
}

void TAStateButton::SetDefault(bool v) {
  default_ = v;
  UpdateLook();
  UpdateHint();
}

void TAStateButton::SetFlat(bool v) {
  flat_ = v;
  UpdateLook();
}

void TAStateButton::SetAllowAllUp(bool v) {
  allowAllUp_ = v;
  // The broadcast hands the new value to the group's other buttons, so that the whole group keeps
  // the same rule.
  if (groupIndex_ > 0) BroadcastGroup();
}

void TAStateButton::SetGroupIndex(int v) {
  groupIndex_ = v;
  // A button that joins a group while down releases the one that was down there, and the others
  // take over its allowAllUp_.
  if (groupIndex_ > 0) BroadcastGroup();
}

void TAStateButton::SetHintText(const std::string& hint) {
  hint_ = hint;
  UpdateHint();
}

void TAStateButton::UpdateHint() {
  std::string h = hint_;
  bool shortcut = default_ || cancel_ || key_ != vkNone;
  // An ending in parentheses counts as an earlier shortcut and is cut before the present one is
  // added, so repeated calls do not pile them up. "Close (Enter)" on a button that is now just the
  // cancel button becomes "Close" and then "Close (Escape)". With no shortcut left, the ending is
  // simply gone.
  if (!h.empty() && h.back() == ')') {
    std::size_t open = h.rfind('(');
    if (open != std::string::npos) {
      h.erase(open);
      while (!h.empty() && h.back() == ' ') h.pop_back();
      shortcut = true;
    }
  }
  if (shortcut) {
    // The dialog keys go before the button's own key: a default button with a key of its own names
    // Enter alone.
    if (default_ && cancel_) {
      h += " (Enter,Escape)";
    } else if (default_) {
      h += " (Enter)";
    } else if (cancel_) {
      h += " (Escape)";
    } else if (key_ != vkNone) {
      h += " (";
      if (keyMods_ & 1) h += "Shift+";
      if (keyMods_ & 2) h += "Ctrl+";
      if (keyMods_ & 4) h += "Alt+";
      // The name without its "vk"; a code without a name keeps its "$" form whole.
      std::string name = VirtualKeyText(key_);
      h += (name.rfind("vk", 0) == 0 ? name.substr(2) : name) + ")";
    }
  }
  hint_ = h;
  setToolTip(Q(hint_));
}

void TAStateButton::UpdateLook() {
  // A button disabled while held down forgets the press, so the release that follows does not
  // click it.
  if (!isEnabled()) pressed_ = false;
  // A held button looks pushed just while the pointer is inside it; dragging out raises it again,
  // which shows that letting go there will not click.
  const bool pushed = down_ || (pressed_ && hot_);
  SetShifted(pushed);
  SetGrayed(!isEnabled());
  SetBorder(default_);
  TBevelCut b = bvNone;
  // A flat button has its raised edge just while it is enabled and the pointer is on it or holds
  // it.
  if (pushed)
    b = bvLowered;
  else if (!flat_ || (isEnabled() && (pressed_ || hot_)))
    b = bvRaised;
  SetBevel(b);
  // A button that stays down is lightened with white while the pointer is elsewhere, which tells
  // it from one being pressed.
  SetHighlightColor(pushed && !hot_ ? clWhite : clNone);
  update();
}

void TAStateButton::UpdateHot() {
  if (!isEnabled()) return;
  QWidget* under = QApplication::widgetAt(QCursor::pos());
  if (under != this) {
    // hot_ is set to the opposite first, because MouseLeft and MouseEntered update the look just
    // when it changes. The enter or leave handler thus runs on each call, even when the pointer
    // has not moved.
    hot_ = true;
    MouseLeft();
  } else {
    hot_ = false;
    MouseEntered();
  }
}

void TAStateButton::MouseEntered() {
  TALabel::MouseEntered();
  if (isEnabled() && !hot_) {
    hot_ = true;
    UpdateLook();
  }
}

void TAStateButton::MouseLeft() {
  TALabel::MouseLeft();
  if (hot_) {
    hot_ = false;
    UpdateLook();
  }
}

void TAStateButton::SetDown(bool v) {
  // A button outside a group cannot stay down, so any request comes to up.
  if (groupIndex_ == 0) v = false;
  if (v == down_) return;
  if (down_ && groupIndex_ > 0 && !allowAllUp_) return;  // a radio button is released by another
  down_ = v;
  UpdateLook();
  // down_ has to be set before this, since the other buttons read it from the sender to decide
  // whether to release themselves.
  if (down_ && groupIndex_ > 0) BroadcastGroup();
}

void TAStateButton::BroadcastGroup() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // A group is the buttons with the same index among the direct children of one parent; the same
  // index under another parent is a separate group.
  for (QObject* o : parent->children())
    if (auto* b = qobject_cast<TAStateButton*>(o); b && b != this) b->GroupButtonPressed(groupIndex_, this);
}

void TAStateButton::GroupButtonPressed(int group, TAStateButton* sender) {
  if (group != groupIndex_) return;
  if (sender->down_ && down_) {
    // down_ is cleared directly because SetDown refuses to release a radio button, and this is the
    // release by another button which that refusal counts on.
    down_ = false;
    UpdateLook();
  }
  allowAllUp_ = sender->allowAllUp_;
}

void TAStateButton::Click() {
  if (OnClick) OnClick(this);
}

std::intptr_t TAStateButton::WindowlessMessage(std::uint32_t message, std::intptr_t key, std::intptr_t mods) {
  // 0 means not handled, so a disabled button leaves its key to the form's next control.
  if (!isEnabled()) return 0;
  if (message != WM_KEYDOWN && message != WM_KEYUP) return 0;
  // Enter and Escape without shift keys are dialog keys: the default and cancel buttons take them.
  if (message == WM_KEYDOWN && mods == 0 && ((key == vkEnter && default_) || (key == vkEscape && cancel_))) {
    Click();
    return 1;
  }
  // The modifiers have to match exactly: a button on a key with Ctrl does not answer to Ctrl+Shift
  // with that key.
  if (key_ == vkNone || key != key_ || mods != keyMods_) return 0;
  // The key's release is claimed as well but does not click, so one stroke gives one click.
  if (message == WM_KEYDOWN) Click();
  return 1;
}

void TAStateButton::mousePressEvent(QMouseEvent* e) {
  MouseDown(e);
  // QWidget's handler is not called, so unlike a plain label's the press stays here and does not
  // go on to the parent.
  if (e->button() != Qt::LeftButton || !isEnabled() || pressed_) return;
  pressed_ = true;
  hot_ = true;
  UpdateLook();
}

void TAStateButton::mouseMoveEvent(QMouseEvent* e) {
  MouseMove(e);
  if (!pressed_) return;
  QPoint at = e->position().toPoint();
  // Qt keeps sending moves to the pressed widget after the pointer has left it, so inside or
  // outside is worked out from the position.
  bool inside = at.x() >= 0 && at.x() < width() && at.y() >= 0 && at.y() < height();
  if (inside != hot_) {
    hot_ = inside;
    UpdateLook();
  }
}

void TAStateButton::mouseReleaseEvent(QMouseEvent* e) {
  MouseUp(e);
  if (!pressed_) return;
  pressed_ = false;
  QPoint at = e->position().toPoint();
  bool inside = at.x() >= 0 && at.x() < width() && at.y() >= 0 && at.y() < height();
  if (inside) {
    // A grouped button toggles. SetDown may refuse to release a radio button that is already down,
    // yet the click below is still reported. Without a group the button comes up again.
    if (groupIndex_ != 0)
      SetDown(!down_);
    else
      down_ = false;
    UpdateLook();
    Click();
  } else {
    UpdateLook();
  }
  // The release may come with the pointer outside the button or on another widget, so hot_ is
  // taken afresh from what is under the pointer.
  UpdateHot();
}

void TAStateButton::mouseDoubleClickEvent(QMouseEvent* e) {
  // The first click has toggled a grouped button by now: one that was up is down and reports the
  // double click, while one that click released does not.
  if (down_ && OnDblClick) OnDblClick(this);
  // The second press of a double click still presses the button.
  mousePressEvent(e);
}

void TAStateButton::changeEvent(QEvent* e) {
  TALabel::changeEvent(e);
  if (e->type() == QEvent::EnabledChange) {
    // An enabled button may already lie under the pointer, with no enter event to come, so hover
    // is looked up here. For a disabled one this does nothing, and UpdateLook drops the press and
    // grays it.
    UpdateHot();
    UpdateLook();
  }
}
