/*
 * Sends a text to the other messagers and keeps, in known_, whether some program still answers to
 * it. The calls run on the thread of calls_, in the order asked, while pace_ bounds the wait for
 * them and turns their ends into lines through Words. A question is shared between its calls and
 * asking_, which holds it over several looks until its last call has ended.
 */
#include "playout/engine/peers/shout_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "playout/engine/peers/messager.h"

namespace {

// Words tells shouts from questions by these openings, so a call's text must start with one of
// them.
const std::string kShout = "the shout \"", kQuestion = "the question \"";

// "the program busy_messager (process 4242)", or "the program of process 4242" once it is gone.
std::string ProgramName(std::int64_t peer) {
  const std::string name = vantor::ipc::EndpointProgram(peer);
  const std::string process = "process " + std::to_string(vantor::ipc::EndpointProcess(peer));
  return "the program " + (name.empty() ? "of " + process : name + " (" + process + ")");
}

std::string Capital(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

ShoutClient::ShoutClient()
    : pace_(calls_, [this](PeerPace::Say say, const PeerCaller::Call& call, double seconds, std::uint64_t count) {
        return Words(say, call, seconds, count);
      }) {}

ShoutClient::~ShoutClient() { calls_.Stop(PeerCaller::Clock::now()); }

std::string ShoutClient::Words(PeerPace::Say say, const PeerCaller::Call& call, double seconds,
                               std::uint64_t count) const {
  using Say = PeerPace::Say;
  const std::string program = ProgramName(call.peer);
  const bool question = call.what.rfind(kQuestion, 0) == 0;
  char after[64];
  std::snprintf(after, sizeof after, "%.2f s", seconds);
  switch (say) {
    case Say::kBehind: return "the answer of " + program + " to " + call.what;
    // A late question leaves known_ as it was, and the line says which way that is; a shout has no
    // state to fall back on.
    case Say::kNotInTime:
      return Capital(program) + " has not answered " + call.what + " in time: the channel goes on " +
             (!question  ? "without its answer"
              : known_ ? "with its last known state, some program still answering to it"
                       : "with its last known state, no program answering to it") +
             ", and says when it answers in time again";
    case Say::kAnsweredLate:
      return Capital(program) + " answered " + call.what + " " + after + " after it was asked" +
             (call.result.text.empty() ? "" : ": " + call.result.text);
    case Say::kInTimeAgain:
      return Capital(program) + " answers in time again: " + std::to_string(count) +
             " of its answers came late, the slowest " + after + " after it was asked";
    case Say::kUnanswered:
      return Capital(program) + " has not answered " + call.what + ": its call " +
             (call.result.outcome == vantor::ipc::Outcome::kTimedOut ? "timed out " : "ended without an answer ") +
             after + " after it was asked" + (question ? ", which counts as no longer answering to it" : "");
    case Say::kAnswersAgain:
      return Capital(program) + " answers again: it answered " + call.what + " " + after + " after it was sent";
    case Say::kStopped:
      return Capital(program) + " has not answered " + call.what + ": the channel stopped " + after +
             " after it was asked, without its answer";
    case Say::kNotMade:
      // An unsent question gives an empty text, which pace_ does not report.
      if (call.what.rfind(kShout, 0) != 0) return {};
      return Capital(call.what) + " was not sent to " + program + ": the channel stopped before its turn came";
  }
  return {};
}

std::uint64_t ShoutClient::Queue(MessagerWindow peer, std::string what, PeerCaller::Run run) {
  // The time-out is read when the call is queued. kOther keeps the order of asking, on which
  // IsShoutAnswered relies.
  const TVantorMessager* messager = TVantorMessager::Current();
  return calls_.Queue(PeerCaller::Kind::kOther, std::move(what), std::move(run), peer,
               messager ? messager->Timeout() : vantor::ipc::kDefaultTimeoutMs);
}

void ShoutClient::Shout(const std::string& text) {
  TVantorMessager* messager = TVantorMessager::Current();
  if (!messager) return;
  for (const MessagerWindow peer : messager->OtherMessagers()) {
    // Runs later on another thread, so it holds its own copy of the text and looks up the messager
    // again, which may be gone by then.
    Queue(peer, kShout + text + "\"", [peer, text](const PeerCaller::Context& context) {
      PeerCaller::Result result;
      TVantorMessager* m = TVantorMessager::Current();
      result.outcome = m ? m->CallMessager(peer, kMessagerShout, text, context.Options()).outcome
                         : vantor::ipc::Outcome::kRefused;
      return result;
    });
  }
}

void ShoutClient::BeginWait() {
  asking_.reset();  // its answers, when they come, are for a wait that is over
  // Until a question has been settled, the shout counts as still answered to.
  known_ = true;
}

bool ShoutClient::IsShoutAnswered(const std::string& text) {
  TVantorMessager* messager = TVantorMessager::Current();
  if (!messager) return false;
  if (asking_ && asking_->text != text) BeginWait();
  if (!asking_) {
    const std::vector<MessagerWindow> peers = messager->OtherMessagers();
    if (peers.empty()) return known_ = false;  // nobody left to answer
    auto question = std::make_shared<Question>();
    question->text = text;
    for (const MessagerWindow peer : peers) {
      // The calls run in order, so once the last one has ended all have. If three programs are
      // asked and the first two answer 0 and 1, answer ends at 1 and the third is not asked.
      question->last = Queue(peer, kQuestion + text + "\"", [peer, question](const PeerCaller::Context& context) {
        PeerCaller::Result said;
        if (question->answer != 0) {  // asked no further
          said.text = "another program answered first";
          // Keeps pace_ from taking this as a sign that the program answers.
          said.asked = false;
          return said;
        }
        TVantorMessager* m = TVantorMessager::Current();
        const vantor::ipc::CallResult answer =
            m ? m->CallMessager(peer, kMessagerQuery, question->text, context.Options()) : vantor::ipc::CallResult{};
        said.outcome = answer.outcome;
        // answer is still 0 here, so a program that gives none counts like one that said 0.
        if (!answer.Answered()) return said;
        question->answer = answer.value;
        said.text = answer.value != 0 ? "it still answers to it" : "it no longer answers to it";
        return said;
      });
    }
    asking_ = std::move(question);
  }
  // asking_ is kept when the wait ends early, so the next look waits for the same question instead
  // of asking again. answer is read here only after the last call, since the other thread may
  // write it until then.
  if (!pace_.Await(asking_->last)) return known_;
  known_ = asking_->answer != 0;
  asking_.reset();
  return known_;
}

std::vector<std::string> ShoutClient::Stop(std::optional<PeerCaller::Clock::time_point> by) {
  asking_.reset();
  if (!by) {
    const TVantorMessager* messager = TVantorMessager::Current();
    by = PeerCaller::Clock::now() + std::chrono::milliseconds(messager ? messager->EndWait() : kEndAnswerWaitMs);
  }
  // What the stop cancelled, and what it never sent, said.
  pace_.NotMade(calls_.Stop(*by));
  return pace_.TakeReports();
}
