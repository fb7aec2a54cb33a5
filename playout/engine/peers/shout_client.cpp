#include "playout/engine/peers/shout_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "playout/engine/peers/messager.h"

namespace {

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
    : calls_([this](PeerCaller::Say say, const PeerCaller::Call& call, double seconds, std::uint64_t count) {
        return Words(say, call, seconds, count);
      }) {}

ShoutClient::~ShoutClient() { calls_.Stop(PeerCaller::Clock::now()); }

std::string ShoutClient::Words(PeerCaller::Say say, const PeerCaller::Call& call, double seconds,
                               std::uint64_t count) const {
  const std::string program = ProgramName(call.peer);
  const bool question = call.what.rfind(kQuestion, 0) == 0;
  char after[64];
  std::snprintf(after, sizeof after, "%.2f s", seconds);
  switch (say) {
    case PeerCaller::Say::kBehind: return "the answer of " + program + " to " + call.what;
    case PeerCaller::Say::kNotInTime:
      return Capital(program) + " has not answered " + call.what + " in time: the channel goes on " +
             (!question  ? "without its answer"
              : known_ ? "with its last known state, some program still answering to it"
                       : "with its last known state, no program answering to it") +
             ", and says when it answers in time again";
    case PeerCaller::Say::kAnsweredLate:
      return Capital(program) + " answered " + call.what + " " + after + " after it was asked" +
             (call.answer.empty() ? "" : ": " + call.answer);
    case PeerCaller::Say::kInTimeAgain:
      return Capital(program) + " answers in time again: " + std::to_string(count) +
             " of its answers came late, the slowest " + after + " after it was asked";
    case PeerCaller::Say::kUnanswered:
      return Capital(program) + " has not answered " + call.what + ": its call " +
             (call.end == PeerCaller::Call::End::kTimedOut ? "timed out " : "ended without an answer ") + after +
             " after it was asked" + (question ? ", which counts as no longer answering to it" : "");
    case PeerCaller::Say::kAnswersAgain:
      return Capital(program) + " answers again: it answered " + call.what + " " + after + " after it was sent";
  }
  return {};
}

void ShoutClient::Shout(const std::string& text) {
  TVantorMessager* messager = TVantorMessager::Current();
  if (!messager) return;
  for (const MessagerWindow peer : messager->OtherMessagers()) {
    calls_.Queue(
        PeerCaller::Kind::kOther, kShout + text + "\"",
        [peer, text] {
          PeerCaller::Answer answer;
          TVantorMessager* m = TVantorMessager::Current();
          answer.heard = m && m->CallMessager(peer, kMessagerShout, text);  // none: the program did not answer
          return answer;
        },
        peer);
  }
}

void ShoutClient::BeginWait() {
  asking_.reset();  // its answers, when they come, are for a wait that is over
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
      question->last = calls_.Queue(
          PeerCaller::Kind::kOther, kQuestion + text + "\"",
          [peer, question] {
            PeerCaller::Answer said;
            if (question->answer != 0) {  // asked no further
              said.text = "another program answered first";
              said.asked = false;
              return said;
            }
            TVantorMessager* m = TVantorMessager::Current();
            const auto answer = m ? m->CallMessager(peer, kMessagerQuery, question->text) : std::nullopt;
            said.heard = answer.has_value();
            if (!answer) return said;
            question->answer = *answer;
            said.text = *answer != 0 ? "it still answers to it" : "it no longer answers to it";
            return said;
          },
          peer);
    }
    asking_ = std::move(question);
  }
  if (!calls_.Await(asking_->last)) return known_;
  known_ = asking_->answer != 0;
  asking_.reset();
  return known_;
}

std::vector<std::string> ShoutClient::Stop(std::optional<PeerCaller::Clock::time_point> by) {
  std::vector<std::string> lines;
  asking_.reset();
  if (!by) {
    const TVantorMessager* messager = TVantorMessager::Current();
    by = PeerCaller::Clock::now() + std::chrono::milliseconds(messager ? messager->EndWait() : kEndAnswerWaitMs);
  }
  const std::vector<PeerCaller::Call> left = calls_.Stop(*by);
  const auto now = PeerCaller::Clock::now();
  for (const PeerCaller::Call& call : left) {
    if (call.made) {
      char after[64];
      std::snprintf(after, sizeof after, "%.2f s", std::chrono::duration<double>(now - call.asked).count());
      lines.push_back(Capital(ProgramName(call.peer)) + " has not answered " + call.what + ": the channel stopped " +
                      after + " after it was asked, without its answer");
    } else if (call.what.rfind(kShout, 0) == 0) {
      lines.push_back(Capital(call.what) + " was not sent to " + ProgramName(call.peer) +
                      ": the channel stopped before its turn came");
    }
  }
  return lines;
}
