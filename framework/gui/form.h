// The form helper: every window that keeps its state between runs owns one.
// Bound to its form (a Qt top-level widget) at construction, it restores and
// stores the window's placement, its splitters (in percent of the parent) and
// header widths under a key named after the form; translates the form's texts
// and re-translates them with the language; applies Scale and Font; starts the
// settings when the first window is shown and saves them when the last helper
// goes; and offers every key-down of the active form to its windowless
// controls. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/form_text.h"
#include "framework/gui/align.h"
#include "framework/gui/application.h"

class QFileDialog;
class QPushButton;

// A control that has no window of its own in the program's design; the form
// helper sends it the key-downs of its form (wparam the virtual key, lparam the
// modifier mask) and the first that answers non-zero has handled the key.
class aGraphicControl {
 public:
  virtual ~aGraphicControl() = default;
  virtual std::intptr_t WindowlessMessage(std::uint32_t message, std::intptr_t wparam, std::intptr_t lparam) = 0;
};

// Percent of a in b, rounded, at most 100 (b below 1 counts as 1).
std::int32_t PercentOf(std::int32_t a, std::int32_t b);
// p percent of a, rounded.
std::int32_t FromPercent(std::int32_t p, std::int32_t a);

// A "Font" setting: a quoted name, size, character set, Bold, Italic.
struct aFontSpec {
  std::string name;  // empty: keep the form's
  std::int32_t size = 8;
  std::int32_t charset = 1;
  bool bold = false;
  bool italic = false;
};
aFontSpec ParseFontText(aStrd text);
// The same form the application centre writes.
std::string FontText(const aFontSpec& spec);

// Moves the aligned controls of `parent` from their side to `align` (the
// splitter's new side), keeping splitter sizes and scaling the others.
void RedockParent(QWidget* parent, TAlign align);

// Scales a widget's children (positions, sizes, own fonts, grid columns and
// rows) from the scale den to num. Each size derives from the one it had when
// last set by anything else, so any way back to a scale gives the same sizes.
void ScaleChildren(QWidget* widget, int num, int den);

using aFormClosure = void (*)(void* user);

class aForm : public aAppInit {
 public:
  explicit aForm(QWidget* form);
  ~aForm();
  aForm(const aForm&) = delete;
  aForm& operator=(const aForm&) = delete;

  struct Closure {
    aFormClosure fn = nullptr;
    void* user = nullptr;
    void operator()() const {
      if (fn) fn(user);
    }
  };
  Closure OnFirstShow, OnStore, OnLanguageChange, OnFontChange, OnScaleChange;

  QWidget* Form() const { return form_; }
  aClEntry FormKey() const { return formKey_; }
  aClEntry Position() const { return position_; }
  // The scale the form is shown at: the "Scale" setting, or less where the
  // form at that scale would not fit the work area of its screen (an offered
  // scale, a multiple of 10, down to 80; below 80 only as far as it must).
  std::int32_t AppliedScale() const { return scale_; }
  // The size the form's controls need as they lie at the scale it is shown
  // at (none for a form without controls): a size the person made never makes
  // it smaller.
  QSize ContentSize() const;
  // The form's size as designed (at 100 %): at any scale it is shown this size
  // times the scale, unless the person has sized it.
  QSize TemplateSize() const { return design_; }
  // The largest scale (percent) at which the form as designed, with its
  // frame, fits the work area of its screen.
  std::int32_t FittingScale() const;
  // The largest scale at which every living form fits its screen. The
  // application centre offers the multiples of 10 from 80 up to it (at most
  // 200); below 80 the forms are shown smaller than any scale offered.
  static std::int32_t FittingScaleOfAll();
  // The scale `form` (a form with a helper) is shown at; 100 for any other.
  static std::int32_t AppliedScaleOf(const QWidget* form);
  // The designed size of `form` (a form with a helper); none for any other.
  static QSize TemplateSizeOf(const QWidget* form);
  bool Shown() const { return shown_; }

  // Binds and translates the texts of controls made after the helper (a pane
  // a form adds later): `root` and everything inside it.
  void BindTexts(QObject* root);
  // Restores every splitter from its entry (also run at the first show and on resize).
  void ApplySplitters();
  void StoreState();
  void StorePlacement();
  void RestorePlacement();

  static std::int32_t LivingHelpers();
  // The first helper's form font, the font "-- Default --" stands for.
  static const QFont* DefaultFont();

 private:
  struct aSplitEntry {
    aClEntry node;
    QPointer<TSplitter> splitter;
    QPointer<QWidget> partner;
  };
  struct aHeaderEntry {
    aClEntry node;
    QPointer<THeaderControl> header;
  };
  class Filter;

  void BindText(std::unique_ptr<aFormTextTarget> adapter);
  void BindText(aFormTextTarget* target);
  void BindComponent(QObject* o);
  void BindSplitter(TSplitter* s);
  void StoreSplitter(const aSplitEntry& e);
  void RestoreSplitter(const aSplitEntry& e);
  void BindHeader(THeaderControl* h);
  void StoreHeader(const aHeaderEntry& e);
  void RestoreHeader(const aHeaderEntry& e);
  // The helper's show and resize handlers (through the event filter).
  void OnShow();
  void OnResize();
  void OnStateChange();
  // Notes where the shown window stands (FramedRect keeps it for when it is hidden).
  void NoteStanding();
  void FirstShow();
  void Retranslate();
  void ApplyScale();
  // The size the form has at `scale`: the person's size in proportion to the scale it was made at,
  // else the template's times the scale.
  QSize SizeAt(std::int32_t scale) const;
  QSize NormalSize() const;
  // Takes a size the window has that the program did not give it as the person's.
  void NoticePersonsSize();
  // Sizes the window (its normal state, when it is maximised or minimised), within its screen.
  void Give(QSize size);
  void ApplyFont();
  QFont FittedFont(const QFont& font) const;
  // The form's font at its scale, or smaller as far as its captions need to show whole.
  void FitFont();
  void StoreAndDetach();
  static void RouteKeys(void* user, aAppMessage& msg, bool& handled);
  static int StopObserver(void* user, aClNode*);
  static int LanguageChanged(void* user, aClNode*);
  static int ScaleChanged(void* user, aClNode*);
  static int FontChanged(void* user, aClNode*);

  QPointer<QWidget> form_;
  aClEntry formKey_, position_;
  bool shown_ = false;
  bool busy_ = false;
  bool routing_ = false;
  std::int32_t scale_ = 100;
  QSize design_;  // the form's size at 100 %
  QSize given_;   // the size the program gave it last
  QSize person_;  // a size the person made, at personScale_ (0: none)
  std::int32_t personScale_ = 0;
  QSize pendingNormal_;  // its size once it is back from maximised or minimised
  std::vector<aCtlEntry> texts_;
  std::vector<std::unique_ptr<aFormTextTarget>> adapters_;
  std::vector<aSplitEntry> splitters_;
  std::vector<aHeaderEntry> headers_;
  std::unique_ptr<Filter> filter_;
};

// Shows a window a button opens (the settings dialog, the log book, the
// application centre) in front, restored when minimised, with the focus: a
// second press brings back a window that went behind another.
void ShowInFront(QWidget* window);

// The default button of a window that is no Qt dialog, as a dialog's: a push
// button of `window` with the focus is drawn as the default and Return
// presses it; with the focus elsewhere `standing` is the default again (the
// window's own key handling gives it Return).
void DefaultFollowsFocus(QWidget* window, QPushButton* standing);

// Puts the node's text into the dialog, runs it and on OK stores the chosen
// file's full path into the node: 1, else 0 with the node left alone.
int RunFileDialog(QFileDialog* dialog, aClEntry node);
// Sets the default extension, the filter (the masks, and all files) and the
// title (an empty one keeps the dialog's own), then runs the dialog as
// RunFileDialog does.
int SetupFileDialog(QFileDialog* dialog, aClEntry node, aStrd masks, aStrd title);
// Lets the operator choose a folder (folders only), starting in the folder
// part of the node's path; on OK stores the folder's full path with a
// trailing "/" (so that its folder part is the folder itself): 1, else 0.
int RunFolderDialog(QFileDialog* dialog, aClEntry node);
