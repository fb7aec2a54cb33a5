// The log book: what the operator and the play-out did, as timed text lines
// in a window and in one file a day ("ryn" + MMDD + ".log" in the log folder,
// the day of start-up). Texts collect in memory and are appended to the file
// every 5 s, right after start-up and at closing. Category 0 is the master
// switch; a text of category n is kept only when 0 and n are both on.
// GUI thread only.
#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/settings_tree.h"
#include "framework/strings.h"

class QKeyEvent;
class QPlainTextEdit;
class TFormTimer;
class TAStateButton;
class aForm;

class TLogForm : public QWidget {
  Q_OBJECT

 public:
  // The memo keeps at most this many lines; older ones scroll away.
  static constexpr int kMemoLines = 5000;
  // What waits for a day file that cannot be written, at most: past it the
  // oldest lines are dropped, and that is said.
  static constexpr std::size_t kMostPendingBytes = std::size_t{4} << 20;

  explicit TLogForm(QWidget* parent = nullptr);
  // Writes what is still pending to the day file.
  ~TLogForm() override;

  // The program's log book, or none.
  static TLogForm* Current();

  bool CategoryEnabled(std::int32_t n) const;
  void AddText(const aStrd* parts, std::int32_t count);
  void OpenLogFile();
  void FlushLog();

  // The day file being written; empty before OpenLogFile.
  const std::string& LogFile() const { return logFile_; }
  const std::string& Pending() const { return pending_; }
  aForm& Helper() { return *helper_; }

  void AStateButton1Click();
  void Timer1Timer();

  // Where the local date comes from (month 1-12, day 1-31); tests set it.
  using DateSource = std::function<void(int& month, int& day)>;
  static void SetDateSource(DateSource source);
  // Tests set a smaller bound than kMostPendingBytes.
  void SetPendingLimit(std::size_t bytes) { pendingLimit_ = bytes; }

  aClEntry Categories, Folder;
  QPlainTextEdit* LogMemo = nullptr;
  TAStateButton* AStateButton1 = nullptr;
  TFormTimer* Timer1 = nullptr;

 protected:
  // F1: the program's help, as in the settings and the application centre.
  void keyPressEvent(QKeyEvent* e) override;
  // Close keeps to the bottom right corner at any size.
  void resizeEvent(QResizeEvent* e) override;

 private:
  bool Flush(bool always);
  void KeepPendingBounded();
  // The book's own lines (what a flush has to say) wait for the line under
  // way to end, until the next line or the next flush: a line may be written
  // in pieces (the mixer's settings), and a flush may fall between them. The
  // memo shows them at once, before the line under way.
  void SayOwn(const std::string& line);
  void ReleaseOwn();
  void ShowInMemo(const std::string& text, bool beforeLineUnderWay);

  std::unique_ptr<aForm> helper_;
  std::string pending_;
  std::vector<std::string> own_;  // the book's own lines, waiting for the line under way to end
  std::string logFile_;
  bool failing_ = false;
  std::size_t pendingLimit_ = kMostPendingBytes;
  bool follow_ = true;  // the memo shows the newest entries
};

bool LogCategoryEnabledUi(std::int32_t category);
// WriteLog (0, line feed, time of day, two blanks, p1..p7).
void WriteLogTimed(std::int32_t ms, aStrd p1, aStrd p2 = {}, aStrd p3 = {}, aStrd p4 = {}, aStrd p5 = {},
                   aStrd p6 = {}, aStrd p7 = {});
// Month and day of the local date, two digits each ("0307").
std::string LogDateName();
// The day's log-book file: the folder part of `folder` (through its last
// separator), "ryn", the month and day, ".log".
std::string LogBookFile(const std::string& folder, const std::string& dateName);
