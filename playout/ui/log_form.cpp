#include "playout/ui/log_form.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "framework/app_services.h"
#include "framework/gui/form.h"
#include "framework/gui/form_timer.h"
#include "framework/gui/label.h"
#include "platform/win/file.h"
#include "playout/engine/items/play_item.h"

namespace {

TLogForm* gLog = nullptr;
TLogForm::DateSource gDate;

void LocalDate(int& month, int& day) {
  if (gDate) return gDate(month, day);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
}

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void TLogForm::SetDateSource(DateSource source) { gDate = std::move(source); }

std::string LogDateName() {
  int month = 1, day = 1;
  LocalDate(month, day);
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d", month % 100, day % 100);
  return text;
}

std::string LogBookFile(const std::string& folder, const std::string& dateName) {
  return FolderPart(folder) + "ryn" + dateName + ".log";
}

TLogForm::TLogForm(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName("LogForm");
  setWindowTitle("#Program log-book");
  resize(560, 420);
  pending_.reserve(80);

  auto* bar = new TAPanel(this);
  bar->setObjectName("LogButtons");
  bar->SetBevelInner(bvNone);
  bar->resize(560, 36);
  SetAlign(bar, alBottom);
  AStateButton1 = new TAStateButton(bar);
  AStateButton1->setObjectName("AStateButton1");
  AStateButton1->SetCaption("Close");
  // Escape closes the book; Enter, meant for Start, would close it unseen.
  AStateButton1->SetCancel(true);
  AStateButton1->SetHintText(" (Escape)");
  AStateButton1->setGeometry(460, 5, 92, 26);
  AStateButton1->OnClick = [this](TALabel*) { AStateButton1Click(); };

  LogMemo = new QPlainTextEdit(this);
  LogMemo->setObjectName("LogMemo");
  LogMemo->setReadOnly(true);
  LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LogMemo->setMaximumBlockCount(kMemoLines);
  LogMemo->setFont(QFont("DejaVu Sans Mono", 9));
  SetAlign(LogMemo, alClient);
  // The memo follows new entries unless the operator scrolled back to read.
  QScrollBar* scroll = LogMemo->verticalScrollBar();
  connect(scroll, &QScrollBar::actionTriggered, this,
          [this, scroll](int) { follow_ = scroll->sliderPosition() >= scroll->maximum(); });
  EnableChildAlignment(this);
  RealignChildren(this);

  Timer1 = new TFormTimer(this, 5000);
  connect(Timer1, &TFormTimer::timeout, this, [this] { Timer1Timer(); });

  helper_ = std::make_unique<aForm>(this);
  Categories.Create(helper_->FormKey(), "Categories", new aClArray(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1),
                    clSaveUser);
  Folder.Create(helper_->FormKey(), "Folder", new aClString(aStrd(FolderPart(ProgramPath().Str()))), clSaveUser);
  gLog = this;
}

TLogForm::~TLogForm() {
  // Whatever was logged after the last flush (the end of the day) is kept,
  // even with the master switch off, and what that flush itself had to say.
  if (Flush(true)) Flush(true);
  if (gLog == this) gLog = nullptr;
  Timer1->stop();
  helper_.reset();
}

void TLogForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // (Its button bar, aligned at the bottom, has the window's width already.)
  QWidget* bar = AStateButton1->parentWidget();
  AStateButton1->move(bar->width() - FromPercent(aForm::AppliedScaleOf(this), 8) - AStateButton1->width(), AStateButton1->y());
}

TLogForm* TLogForm::Current() { return gLog; }

bool TLogForm::CategoryEnabled(std::int32_t n) const { return Categories.GetItem(0) != 0 && Categories.GetItem(n) != 0; }

void TLogForm::AddText(const aStrd* parts, std::int32_t count) {
  std::string joined;
  for (std::int32_t i = 0; i < count; ++i) joined += parts[i].Str();
  // Every text of the log book passes here: what a peer or a file put in it
  // (a reason, a name) is shown and stored escaped; its line feeds are the
  // log book's own.
  const std::string text = PrintableText(joined, true);
  // A new line: the line under way has ended, and the book's own lines waiting for that go first.
  if (!text.empty() && text.front() == '\n') ReleaseOwn();
  pending_ += text;
  ShowInMemo(text, false);
}

void TLogForm::ShowInMemo(const std::string& text, bool beforeLineUnderWay) {
  // Every text continues the memo's last line; a line feed starts a new one.
  // The book's own lines are shown at once, before the line under way.
  QTextDocument* doc = LogMemo->document();
  std::string buffer = beforeLineUnderWay ? text : doc->lastBlock().text().toStdString() + text;
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = buffer.find('\n', from)) != std::string::npos; from = at + 1)
    if (at > from) lines.push_back(buffer.substr(from, at - from));
  if (!beforeLineUnderWay || from < buffer.size()) lines.push_back(buffer.substr(from));
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  cursor.movePosition(QTextCursor::StartOfBlock, beforeLineUnderWay ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (beforeLineUnderWay) {
      cursor.insertText(QString::fromStdString(lines[i]));
      cursor.insertBlock();
      continue;
    }
    if (i > 0) cursor.insertBlock();
    cursor.insertText(QString::fromStdString(lines[i]));
  }
  if (follow_) LogMemo->verticalScrollBar()->setValue(LogMemo->verticalScrollBar()->maximum());
}

void TLogForm::OpenLogFile() {
  logFile_ = LogBookFile(Folder.Text().Str(), LogDateName());
  Folder.SetText(aStrd(logFile_));
  Timer1->start();
}

void TLogForm::FlushLog() { Flush(false); }

bool TLogForm::Flush(bool always) {
  // What the last flush had to say has waited a flush's time for the line under way to end.
  ReleaseOwn();
  if ((!always && Categories.GetItem(0) == 0) || pending_.empty() || logFile_.empty()) return false;
  // The file is the day file fixed at start-up, never whatever "Folder" names
  // now: a folder chosen later takes effect at the next start.
  std::string crlf;
  crlf.reserve(pending_.size() + pending_.size() / 16);
  for (char c : pending_) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // A FIFO or device in the file's place is refused, never waited on; a
  // file with another name too (a backup's) is made one of its own, said once.
  std::string notice, why;
  const bool written = vantor::win::AppendToFile(logFile_, crlf, &why, &notice);
  if (written) pending_.clear();
  // Pending: it reaches the file at the next flush.
  if (!notice.empty()) SayOwn("\nThe log book " + logFile_ + ": " + notice);
  if (!written) {
    // One failure text for a run of failed flushes, not one every 5 s.
    if (!failing_) {
      failing_ = true;
      SayOwn("\nFailed to save log: " + logFile_ + (why.empty() ? std::string() : ": " + why));
    }
    KeepPendingBounded();
    return false;
  }
  failing_ = false;
  return true;
}

void TLogForm::KeepPendingBounded() {
  if (pending_.size() <= pendingLimit_) return;
  // The oldest lines go whole, down to half the bound, so that a book that
  // stays unwritable is cut now and then, not at every entry.
  std::size_t cut = pending_.find('\n', pending_.size() - pendingLimit_ / 2);
  if (cut == std::string::npos) cut = pending_.size();
  const auto lines = std::count(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(cut), '\n');
  pending_.erase(0, cut);
  SayOwn("\nFailed to save log: " + logFile_ + ": the " + std::to_string(lines) +
         " oldest lines waiting for it were dropped");
}

void TLogForm::SayOwn(const std::string& line) {
  // Kept as the master switch keeps any line of the book's.
  if (!CategoryEnabled(0)) return;
  const std::string text = PrintableText(line, true);
  own_.push_back(text);
  ShowInMemo(text, true);
}

void TLogForm::ReleaseOwn() {
  for (const std::string& line : own_) pending_ += line;
  own_.clear();
}

void TLogForm::AStateButton1Click() { hide(); }

void TLogForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
    AppHelp(aStrd());
    return;
  }
  QWidget::keyPressEvent(e);
}

void TLogForm::Timer1Timer() { FlushLog(); }

bool LogCategoryEnabledUi(std::int32_t category) { return gLog && gLog->CategoryEnabled(category); }

void WriteLogTimed(std::int32_t ms, aStrd p1, aStrd p2, aStrd p3, aStrd p4, aStrd p5, aStrd p6, aStrd p7) {
  const std::string time = FormatTimeOfDay(ms).Str();
  WriteLog(0, "\n", aStrd(time), "  ", p1, p2, p3, p4, p5, p6, p7);
}
