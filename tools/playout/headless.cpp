#include "tools/playout/headless.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "emu/board/board_server.h"
#include "emu/titleserver/title_server.h"
#include "framework/app_services.h"
#include "framework/strings.h"
#include "platform/com/com.h"
#include "platform/ipc/ipc.h"
#include "platform/win/debug.h"
#include "platform/win/file.h"
#include "platform/win/process.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/channel/server.h"
#include "playout/engine/peers/messager.h"
#include "tools/playout/list_runner.h"
#include "tools/playout/program_settings.h"

namespace {

namespace fs = std::filesystem;

// How long a frame may wait for the clip-preparing worker or a FIFO's writer
// before the run is taken for hung.
constexpr int kStallGuardMs = 60000;
// How much longer than the list lasts as written the run may go without an
// item moving on before it is taken for stalled.
constexpr double kEndMarginSeconds = 60;
// How long a title that is no script lasts.
constexpr int kTitleMs = 10000;

// The operator interface without windows: the log book goes to the console
// and to a file per day, boxes are printed and answered with their safe
// button, GPI pulses are logged.
class HeadlessOperator {
 public:
  HeadlessOperator(const HeadlessOptions& o, ChnServer& server) : options_(o), server_(server) {
    aLogSink sink;
    sink.enabled = [](void*, std::int32_t) { return true; };
    sink.write = [](void* user, std::int32_t, const aStrd* parts, std::int32_t count) {
      std::string text;
      for (std::int32_t i = 0; i < count; ++i) text += parts[i].Str();
      static_cast<HeadlessOperator*>(user)->Write(text);
    };
    sink.user = this;
    SetLogSink(sink);
    SetMessageBoxPresenter(
        [](void* user, aStrd text, aStrd caption, aStrd, aStrd buttons) {
          auto* self = static_cast<HeadlessOperator*>(user);
          self->Notice(caption.Str(), text.Str());
          return buttons.Empty() ? 1 : 0;
        },
        this);
    SetGpiPulseHandler(
        [](void* user, std::int32_t line) {
          if (line >= 0 && line <= 7) static_cast<HeadlessOperator*>(user)->Line(" GPI output " + std::to_string(line) + " pulse");
        },
        this);
    // What the emulated machine says (a file of it that cannot be used, a
    // program calling an endpoint past its share) goes in the log book too,
    // and counts among the run's notices; a log book on the console says it
    // there, once. Said on another thread (an endpoint's serving thread, the
    // board's recorder), it is handed to the channel's, which writes it at
    // its next tick with its time: the speaker never waits on the log book,
    // nor reads the channel's clock.
    vantor::win::SetMachineNoticeSink(
        [this](const std::string& text) {
          if (std::this_thread::get_id() != owner_) {
            Hand({text});
            return;
          }
          {
            std::lock_guard lk(noticeMu_);
            ++notices_;
            texts_.push_back(text);
          }
          Line(" " + text);
        },
        options_.console);
  }
  ~HeadlessOperator() {
    vantor::win::SetMachineNoticeSink(nullptr);
    WriteHanded();
    if (!open_.empty()) Line(open_);
    SetLogSink(aLogSink{});
    SetMessageBoxPresenter(nullptr, nullptr);
    SetGpiPulseHandler(nullptr, nullptr);
  }

  void Notice(const std::string& caption, const std::string& text) {
    {
      std::lock_guard lk(noticeMu_);
      ++notices_;
      texts_.push_back(text);
    }
    std::string flat = text;
    for (char& c : flat)
      if (c == '\n') c = ' ';
    Line(" NOTICE [" + caption + "] " + flat);
  }

  // The mixer writes one entry in pieces (" SetVideoActive 1 (", " VideoType 0",
  // ", MuteAudio 0011", ")"), each continuing the log book's last line: a piece
  // ending in " (" opens a line that the pieces after it continue up to the one
  // ending in ")", so the entry is one line here too.
  void Write(const std::string& text) {
    constexpr int kMostPieces = 8;  // a line left open by mistake is let go
    // A line of the channel's own comes with its time ("\n10:00:01.00  text"),
    // as the operator's log book writes it; here every line gets the time.
    if (text.size() > 1 && text[0] == '\n') {
      const std::size_t gap = text.find("  ");
      if (gap != std::string::npos &&
          text.find_first_not_of("0123456789:.*", 1) == gap)
        return Write(" " + text.substr(gap + 2));
    }
    if (!open_.empty()) {
      open_ += text;
      if ((!text.empty() && text.back() == ')') || ++openPieces_ >= kMostPieces) {
        Line(open_);
        open_.clear();
      }
      return;
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, " (") == 0) {
      open_ = text;
      openPieces_ = 0;
      return;
    }
    Line(text);
  }

  void Line(const std::string& text) {
    std::lock_guard lk(lineMu_);  // the log sink may be written from other threads
    // The time of day on the clock: past midnight the day file is the next
    // day's and its times start again at 00:00:00.
    const std::int32_t now = server_.LastNow() % kMsPerDay;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%02d", now / 3600000, now / 60000 % 60, now / 1000 % 60,
                  now / 10 % 100);
    // Every line passes here: what a peer or a file put in it (a reason, a
    // name) cannot drive the terminal or garble the log book.
    if (const std::string notice = Put(std::string(stamp) + PrintableText(text)); !notice.empty()) {
      {
        std::lock_guard nk(noticeMu_);
        ++notices_;
        texts_.push_back(notice);
      }
      Put(std::string(stamp) + PrintableText(" " + notice));
    }
  }
  // Notices to be written by the channel's thread at its next tick: said on
  // another thread, or before the log book was open.
  void Hand(const std::vector<std::string>& texts) {
    std::lock_guard lk(noticeMu_);
    notices_ += static_cast<int>(texts.size());
    texts_.insert(texts_.end(), texts.begin(), texts.end());
    handed_.insert(handed_.end(), texts.begin(), texts.end());
  }
  // Writes the notices other threads handed over (on the channel's thread).
  void WriteHanded() {
    std::vector<std::string> handed;
    {
      std::lock_guard lk(noticeMu_);
      handed.swap(handed_);
    }
    for (const std::string& text : handed) Line(" " + text);
  }
  const std::string& LogBookError() const { return logBookError_; }
  int Notices() const {
    std::lock_guard lk(noticeMu_);
    return notices_;
  }
  std::vector<std::string> NoticeTexts() const {
    std::lock_guard lk(noticeMu_);
    return texts_;
  }

 private:
  // One line to the console and the day file; what the day file's other
  // name (a backup's) made of it is returned, to be said.
  std::string Put(const std::string& line) {
    if (options_.console) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    if (options_.logDir.empty()) return {};
    const std::int32_t day = server_.Today();
    char name[64];
    std::snprintf(name, sizeof name, "vntryno-%04d%02d%02d.log", day >> 16, (day >> 8) & 255, day & 255);
    // A link, FIFO or device in the log book's place is not written to
    // (nor followed or waited on); a log book that cannot be written is
    // said once, and in the summary.
    const std::string file = (fs::path(options_.logDir) / name).string();
    std::string why, notice;
    if (!vantor::win::AppendToFile(file, line + "\r\n", &why, &notice) && logBookError_.empty()) {
      logBookError_ = file + ": " + why;
      std::fprintf(stderr, "vntryno-headless: the log book cannot be written: %s\n",
                   PrintableText(logBookError_).c_str());
    }
    return notice.empty() ? notice : "the log book " + file + ": " + notice;
  }

  const HeadlessOptions& options_;
  ChnServer& server_;
  int notices_ = 0;
  std::vector<std::string> texts_;
  std::vector<std::string> handed_;  // notices said on other threads, to be written (under noticeMu_)
  const std::thread::id owner_ = std::this_thread::get_id();  // the channel's thread
  std::string open_;
  int openPieces_ = 0;
  std::string logBookError_;
  std::mutex lineMu_;
  mutable std::mutex noticeMu_;
};

// The channel's clock follows the board's frames from a fixed start.
void ClockAt(std::int64_t startMs, std::int64_t frame, double rate, SYSTEMTIME& t) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const sys_days today = floor<days>(now);
  const std::int64_t ms = startMs + static_cast<std::int64_t>(frame * 1000.0 / rate + 0.5);
  const sys_days day = today + days(ms / 86400000);
  const year_month_day ymd(day);
  const std::int64_t rest = ms % 86400000;
  t.wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
  t.wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
  t.wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
  t.wHour = static_cast<WORD>(rest / 3600000);
  t.wMinute = static_cast<WORD>(rest / 60000 % 60);
  t.wSecond = static_cast<WORD>(rest / 1000 % 60);
  t.wMilliseconds = static_cast<WORD>(rest % 1000);
  t.wDayOfWeek = 0;
}

}  // namespace

int RunHeadless(const HeadlessOptions& options, HeadlessSummary& summary) {
  using namespace std::chrono;
  // SIGTERM and SIGINT end the run as the list's end does: every wait (a
  // frame's, the board's writers', a call's, the search for the title server)
  // ends on them, the loop sees them at its next frame or where a wait woke
  // on them, and the channel stops, says goodbye and sums up.
  const vantor::win::EndRequests endRequests;
  auto endAsked = [&endRequests] { return endRequests.Asked() != 0; };
  auto& board = vantor::emu::BoardServer::Instance();
  board.SetClockMode(vantor::emu::ClockMode::Stepped);
  // The play-out starts on a board just powered on: frame 0 whatever ran
  // before (making the demo media may have started its real-time clock), so
  // what depends on the board frame (the live inputs' pattern) is the same
  // in every run.
  board.Reset();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // What the machine says while the board is opened (the endpoints' folder
  // not the user's own), before the log book is open, is handed to it once
  // it is, as a notice said on another thread is (a log book on the console
  // says it there, once).
  std::mutex earlyMu;
  std::vector<std::string> early;
  vantor::win::SetMachineNoticeSink(
      [&earlyMu, &early](const std::string& text) {
        std::lock_guard lk(earlyMu);
        early.push_back(text);
      },
      options.console);

  int rc = 0;
  {
    VantorInterface boardObject;
    // Titles are played by the title server; a list with titles gets the
    // emulated one inside this process, so that it plays them on this board
    // and in step with its frames. It outlives the channel, which says goodbye to it.
    std::unique_ptr<vantor::titleserver::TitleServer> titleServer;
    std::unique_ptr<TVantorMessager> messager;  // the channel's way to the title server and the other programs
    ChnServer server;
    server.SetEndRequest(endAsked);
    HeadlessOperator op(options, server);  // the machine's notices are the operator's from here
    {
      std::lock_guard lk(earlyMu);
      op.Hand(early);
    }
    server.SetNoticeSink([&op](const std::string& caption, const std::string& text) { op.Notice(caption, text); });
    const double rate = board.FrameRate();
    const std::int64_t firstFrame = board.BoardFrame();
    server.SetClockSource([&board, &options, rate, firstFrame](SYSTEMTIME& t) {
      ClockAt(options.startMs, board.BoardFrame() - firstFrame, rate, t);
    });
    // What loading the list says (a line it leaves out) is stamped with the clock's time,
    // as is what the machine said while the board was opened.
    server.Now();
    op.WriteHanded();
    HeadlessListRunner list(server);
    list.SetFrameMs(1000.0 / rate);
    std::string error;
    if (!list.Load(options.list, error)) {
      std::fprintf(stderr, "vntryno-headless: %s\n", PrintableText(error).c_str());  // it may quote the list
      return 2;
    }
    // The recording starts once the list is known to play: a list that
    // cannot be read leaves no recording behind.
    if (!options.output.empty() && !board.StartRecording(options.output)) {
      std::fprintf(stderr, "vntryno-headless: cannot record to %s: %s\n", options.output.c_str(),
                   board.RecordingError().c_str());
      return 2;
    }
    bool titles = false, shouts = false, titlesElsewhere = false;
    std::string titlesOff;  // why the title server could not be started
    std::string searchGivenUp;  // why the search for one on the machine ended without an answer
    for (const ChnItem* item : list.PlayableItems()) {
      titles = titles || item->kind == ikTitle;
      shouts = shouts || item->IsShout();
    }
    // Shouts and waits for them go to the other programs of the machine, as the operator's program sends them.
    // Its messages are answered on a thread of its own: this one waits on the
    // title server's calls, which may call back.
    if (titles || shouts) messager = std::make_unique<TVantorMessager>(TVantorMessager::Answering::kOnItsOwnThread);
    if (titles) {
      // A title server the machine runs already (the program VntRoll) is the
      // one the channel drives; it plays the titles on its own board.
      vantor::ipc::CallCancel ended;
      ended.Watch(endRequests.Descriptor());
      const vantor::ipc::CallResult found =
          messager->IsOpen() ? messager->FindTitleServer(2, {.cancel = &ended}) : vantor::ipc::CallResult{};
      titlesElsewhere = found.ValueOr(0) != 0;
      // Given up for the end request, it is said, and the run cannot say it kept to its clock.
      if (found.outcome == vantor::ipc::Outcome::kCancelled) {
        searchGivenUp = "the search for a title server on this machine was given up";
        op.Line(" The search for a title server on this machine was given up: the program was asked to end");
      }
      if (!titlesElsewhere) {
        // Unthrottled, a script's load ends at the same frame on any machine.
        titleServer = std::make_unique<vantor::titleserver::TitleServer>(kTitleMs, true, !options.realTime);
        if (!titleServer->Open()) {
          // Said with why where the machine knows it (the endpoints' folder is not the user's own).
          const std::string folder = vantor::ipc::EndpointFolderProblem();
          titlesOff = "The title server could not be started" + (folder.empty() ? std::string() : ": " + folder);
          op.Line(" " + titlesOff + (folder.empty() ? ": " : "; ") + "titles cannot play");
          server.SetTitlesOffReason(titlesOff);
          titleServer.reset();
          if (!shouts) messager.reset();
        }
      }
    }
    // The channel's ticks keep to the board's frames in real time: what the
    // title server has not answered by then is taken as its last known state.
    // Unthrottled, the channel's clock waits for the answers it asks for (up
    // to each call's time-out; none from a server that has not answered),
    // and for a title server of the machine's while it is busy with the load
    // or start it was asked (up to that call's deadline); a title lasts its
    // listed length in the channel's time (that server keeps the wall
    // clock's), so the recording is the same whatever the server's pace. The
    // one inside this program is ticked by the board's frames: its titles
    // keep the channel's time already.
    if (options.realTime) server.SetPeerWait(kTickAnswerWaitMs);
    server.SetClockStepped(!options.realTime);
    // As far ahead as the operator's program reads clips on this machine.
    const std::int32_t memoryMb = options.memoryMb > 0 ? options.memoryMb : ReadProgramMemory();
    if (rc == 0 &&
        !server.Start(memoryMb, false, !titleServer && !titlesElsewhere, options.crossfadeOff, false))
      rc = 1;
    if (titlesElsewhere) op.Line(" Titles go to the title server running on this machine");
    if (rc == 0 && !server.Output().IsOpen()) {
      op.Line(" The play server could not be opened: pictures and clips cannot play");
      rc = 1;
    }
    // The live inputs as the operator's program has them set, so that a
    // "video1" or "video2" item shows the same input in both programs.
    const ProgramInputs in = ReadProgramInputs(boardObject.InputType());
    server.SetInputs(in.input1, in.input1Type, in.input1Audio, in.input2, in.input2Type, in.input2Audio, in.auxInput);
    server.ResetMixer();
    server.SetLogoFade(100);
    server.SetBackFade(100);
    // The default pictures the options name, else those the program's
    // settings keep (as the operator's program loads them at start).
    for (int n = 1; n <= 2; ++n) {
      std::string file = n == 1 ? options.default1 : options.default2;
      if (file.empty()) file = ReadProgramSetting("DefaultPicture" + std::to_string(n));
      if (file.empty()) continue;
      server.SetDefaultPicture(n, aStrd(file.c_str()));
      op.Line(" Default picture " + std::to_string(n) + ": " + file);
    }
    WriteLog(0, " Program started");
    op.Line(" Playing " + options.list + " (" + std::to_string(list.PlayableItems().size()) + " items), " +
            (options.realTime ? "in real time" : "unthrottled"));

    const auto wallStart = steady_clock::now();
    std::int64_t frames = 0;
    // The run's limit, counted in output frames so that it stops the same run
    // at the same frame on any machine. By default it guards against a stall:
    // a list that plays as written never goes longer than its whole length
    // between two items taken or passed over, however many items it has, so
    // only a list that no longer moves on for that long (and a margin for
    // items slow to get ready) is stopped. --max-seconds caps the output's
    // length instead.
    const bool capped = options.maxSeconds > 0;
    const double limitSeconds =
        capped ? options.maxSeconds : list.LengthMs(options.startMs) / 1000.0 * 1.1 + kEndMarginSeconds;
    const std::int64_t limitFrames = std::max<std::int64_t>(1, static_cast<std::int64_t>(limitSeconds * rate));
    std::int64_t lastMoveFrame = 0;
    int moves = 0;
    auto limitReached = [&] {
      if (list.Played() + list.Errors() != moves) {
        moves = list.Played() + list.Errors();
        lastMoveFrame = frames;
      }
      char text[256];
      if (capped && frames >= limitFrames) {
        std::snprintf(text, sizeof text,
                      " Stopped at the limit of %.1f s of output that --max-seconds sets, before the list's end",
                      limitSeconds);
      } else if (!capped && frames - lastMoveFrame >= limitFrames) {
        std::snprintf(text, sizeof text,
                      " Stopped: nothing in the list has moved on for %.1f s of output (the list's length and a "
                      "margin); --max-seconds N lets it run for up to N s",
                      limitSeconds);
      } else {
        return false;
      }
      op.Line(text);
      return true;
    };
    // A recording that cannot be written ends the run: the output would be lost.
    bool recordingReported = false;
    auto recordingFailed = [&] {
      const std::string why = board.RecordingError();
      if (why.empty()) return false;
      if (!recordingReported) op.Line(" The recording stopped: " + why);
      recordingReported = true;
      return true;
    };
    // Unthrottled, a frame is taken once the clip-preparing worker is idle and
    // every FIFO's writer has delivered it or said it has nothing for it, so
    // machine speed and load never change what goes on air. The guard only
    // catches a hang; it ends the run as failed.
    auto writersReady = [&]() {
      std::string waiting;
      if (board.WaitReady(kStallGuardMs, &waiting, endAsked)) return true;
      if (endAsked()) return false;  // the wait woke on the end request
      std::fprintf(stderr, "vntryno-headless: the board's clock stalled for %d s: %s\n", kStallGuardMs / 1000,
                   waiting.c_str());
      return false;
    };
    auto ready = [&]() {
      if (options.realTime) return true;
      const auto limit = steady_clock::now() + milliseconds(kStallGuardMs);
      while (!server.Output().IsIdle() && server.Output().IsOpen() && !endAsked()) {
        if (steady_clock::now() > limit) {
          std::fprintf(stderr, "vntryno-headless: the clip-preparing worker has not finished in %d s\n",
                       kStallGuardMs / 1000);
          return false;
        }
        std::this_thread::sleep_for(microseconds(200));
      }
      // A title server of the machine's busy with the load or start the channel asked of it: the frame
      // waits for it, asking its state anew, until it is done or that call's deadline has passed, so that
      // the frame its title is ready or on air on is the same whatever the server's pace.
      if (ForeChannel* fore = server.Fore(); titlesElsewhere && fore)
        while (!endAsked() && fore->Deciding()) {
          fore->IsReady();
          std::this_thread::sleep_for(milliseconds(1));
        }
      return writersReady();
    };
    // Real time: what the clock moved on without at the last step that the
    // unthrottled run waits for there.
    bool workerBehind = false;
    // Frames that went out after their time on the clock, said a stretch at a time.
    struct {
      std::int64_t from = -1, to = 0, most = 0, frames = 0;
      void Note(std::int64_t frame, std::int64_t behind) {
        if (behind >= 1) {
          if (from < 0) from = frame;
          to = frame;
          most = std::max(most, behind);
          ++frames;
        } else {
          Say();
        }
      }
      void Say() {
        if (from < 0) return;
        char text[160];
        std::snprintf(text, sizeof text,
                      " Late: output frames %lld to %lld went out after their time on the clock, up to %lld frame%s",
                      static_cast<long long>(from), static_cast<long long>(to), static_cast<long long>(most),
                      most == 1 ? "" : "s");
        WriteLog(0, aStrd(text));
        from = -1;
        most = 0;
      }
    } clockBehind;
    // Asked to end (at a frame, or while a wait of it woke on the request): the run stops there, said.
    auto stopAsked = [&] {
      const int signal = endRequests.Asked();
      if (signal == 0) return false;
      op.Line(std::string(" Stopped: the program was asked to end (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")");
      return true;
    };
    while (rc == 0) {
      if (stopAsked()) break;
      std::string titlesBehind;
      // Unthrottled, the writers deliver the frames due next before the tick
      // looks at them: a clip's frame that cannot be decoded is known on the
      // tick it is due, however far ahead its writer had read.
      if (!options.realTime && frames > 0 && !writersReady()) {
        if (!stopAsked()) rc = 1;
        break;
      }
      if (titleServer) {
        titleServer->Tick(static_cast<std::int64_t>(std::llround(frames * 1000.0 / rate)));
        // Unthrottled, the title server waits for a load past its busy moment.
        if (!titleServer->LoadBehind().empty()) titlesBehind = "the title server's load of " + titleServer->LoadBehind();
      }
      server.Tick();
      op.WriteHanded();
      list.Tick();
      {
        // What this tick went on without; a late answer that held a take is said when it comes.
        HeadlessListRunner::Cause media{workerBehind ? "the clip-preparing worker" : "", nullptr};
        HeadlessListRunner::Cause titles{titlesBehind, nullptr};
        const ChnItem* offered = server.CurrentItem();
        if (ForeChannel* fore = server.Fore(); titles.words.empty() && fore && offered && offered->kind == ikTitle) {
          const TitleHold hold = fore->Holding();
          titles.words = hold.words;
          if (!hold.wait.Empty()) titles.named = [fore, wait = hold.wait] { fore->Held(wait); };
        }
        HeadlessListRunner::Cause shouts;
        if (const PeerWait wait = server.Shouts().Behind(); !wait.Empty())
          shouts = {wait.words, [&server, wait] { server.Shouts().Held(wait); }};
        list.NoteBehind(media, titles, shouts);
      }
      if (list.Done() || limitReached()) break;
      if (!ready()) {
        if (!stopAsked()) rc = 1;
        break;
      }
      if (options.realTime) {
        const auto due = wallStart + microseconds(static_cast<std::int64_t>((frames + 1) * 1e6 / rate));
        std::this_thread::sleep_until(due);
        // Whatever held the run (a tick, the machine), a frame that goes out a frame's time or
        // more after its time on the clock came late.
        const auto behind = static_cast<std::int64_t>(duration<double>(steady_clock::now() - due).count() * rate);
        clockBehind.Note(frames + 1, behind);
        // The clock moves on now whatever is ready: where the unthrottled run would wait, this run
        // falls behind. A job the clip-preparing worker has not finished is ready a frame later...
        workerBehind = !server.Output().IsIdle();
        // ...and a frame a writer has not delivered yet is not the one that was due.
        std::string waiting;
        if (!board.WaitReady(0, &waiting)) {
          ++summary.lateFrames;
          WriteLog(0, " Late: output frame ", aStrd(std::to_string(frames).c_str()),
                   " was shown before it was ready (", aStrd(waiting.c_str()), ")");
        }
      }
      board.Step(1);
      ++frames;
      if (!options.output.empty() && recordingFailed()) break;
      if (options.progress && frames % static_cast<std::int64_t>(rate * 10) == 0) {
        op.Line(" progress: " + std::to_string(frames) + " frames, " + std::to_string(list.Played()) + " items taken");
      }
    }
    clockBehind.Say();
    summary.clockLateFrames = clockBehind.frames;
    // The last picture stays up for one more frame so the end is recorded.
    if (rc == 0 && !recordingReported && ready()) {
      board.Step(1);
      ++frames;
      if (!options.output.empty()) recordingFailed();
    }
    // The board's recorder writes behind its clock: what it still holds is
    // written (and any failure known) before the run is timed and judged.
    if (!options.output.empty()) {
      board.FlushRecording();
      recordingFailed();
    }
    const double wall = duration<double>(steady_clock::now() - wallStart).count();
    // Said once the channel has stopped (its calls to other programs ended, what they left
    // unsent or unanswered said, its worker and timelines joined), so it is true when it is said.
    server.Stop();
    op.WriteHanded();
    WriteLog(0, " Program finished");
    // Every call the channel made, by how it ended, the end's too (the goodbye, a call the stop
    // cancelled): one not answered may have held what the run cannot see.
    const std::uint64_t unanswered = server.Fore() ? server.Fore()->UnansweredCalls() : 0;
    if (const std::uint64_t shoutsUnanswered = server.Shouts().UnansweredCalls(); shoutsUnanswered > 0)
      summary.callsProblem = std::to_string(shoutsUnanswered) + (shoutsUnanswered == 1 ? " call" : " calls") +
                             " to other programs went unanswered";
    summary.frames = frames;
    summary.seconds = frames / rate;
    summary.wallSeconds = wall;
    // A clip that stopped on an error while it played failed as surely as one
    // refused before it: it counts once, as an error, though it was taken.
    const int stopped = server.Output().ClipFailures();
    summary.played = std::max(0, list.Played() - stopped);
    summary.errors = list.Errors() + stopped;
    summary.notices = op.Notices();
    summary.noticeTexts = op.NoticeTexts();
    summary.finished = list.Done();
    summary.lateTakes = list.LateTakes();
    summary.lateTakeFrames = list.LateTakeFrames();
    summary.mostLateFrames = list.MostLateFrames();
    summary.logBookError = op.LogBookError();
    if (titles) {
      std::string& why = summary.titleServerProblem;
      if (!titleServer && !titlesElsewhere && !titlesOff.empty()) why = "t" + titlesOff.substr(1);  // "the title server could not be started..."
      if (why.empty()) why = searchGivenUp;
      for (const std::string& text : summary.noticeTexts)
        if (why.empty() && text.rfind("Title Server not found", 0) == 0) why = "the title server was not found";
      if (why.empty() && unanswered > 0)
        why = std::to_string(unanswered) + (unanswered == 1 ? " call" : " calls") + " to the title server went unanswered";
      // Its titles did not play: another play-out drove it, or it had gone.
      if (why.empty() && server.Fore()) why = server.Fore()->Unreachable();
    }
  }
  board.StopRecording();
  if (!options.output.empty()) {
    summary.recordingNote = board.RecordingNote();
    summary.recordingError = board.RecordingError();
    summary.recorded = summary.recordingError.empty();
  }
  if (rc == 0 && (!summary.finished || summary.errors > 0 || !summary.recordingError.empty())) rc = 1;
  return rc;
}
