#include "playout/engine/peers/title_client.h"

#include "framework/app_services.h"
#include "framework/translation.h"

namespace {

struct TitleMessages {
  std::int32_t notFound = -1, error = -1;
  TitleMessages() {
    RegisterMessage(notFound, "notitleserver",
                    "Title Server not found\nThe play-out starts its title server itself while titles are on, and "
                    "it could not: titles do not play. See the log book, then restart the play-out or switch "
                    "titles off in the settings.");
    RegisterMessage(error, "Error", "");
  }
};

const TitleMessages& Messages() {
  static const TitleMessages m;
  return m;
}

}  // namespace

PlayService::~PlayService() {
  SendCommand(kTitleClientGone, aStrd());
  ForeChannel::Disconnect();
}

bool PlayService::Connect() {
  TVantorMessager* messager = TVantorMessager::Current();
  if (disabled || !messager) return false;
  if (window_ != 0 && vantor::ipc::EndpointAlive(window_)) return true;
  window_ = messager->FindTitleServer(2);
  if (window_ == 0 && !notFoundReported_) {
    notFoundReported_ = true;
    const TitleMessages& msg = Messages();
    AppMessageBox(MessageText(msg.notFound), MessageText(msg.error), "!", "");
  }
  return window_ != 0;
}

std::int32_t PlayService::ReadState() {
  if (!Connect()) return 0;
  std::int64_t state = vantor::ipc::ReadUserData(window_).value_or(lastState_);
  if (state == kTitleRunning) {
    TVantorMessager* messager = TVantorMessager::Current();
    // The running title's state comes from the server itself.
    messager->SetCaption(aStrd());
    vantor::ipc::Message m;
    m.msg = kTitleServerCommand;
    m.wparam = kTitleState;
    m.lparam = 0;
    m.from = messager->Handle();
    state = vantor::ipc::Send(window_, m).value_or(0);
  }
  lastState_ = static_cast<std::int32_t>(state);
  return lastState_;
}

bool PlayService::IsReady() {
  const std::int32_t s = ReadState();
  return s != kTitleLoading && s != kTitleStarting;
}

std::int64_t PlayService::SendCommand(std::uint32_t command, aStrd text) {
  TVantorMessager* messager = TVantorMessager::Current();
  if (window_ == 0 || !messager || !IsReady()) return 0;
  return messager->SendToTitleServer(window_, command, text);
}

void PlayService::LoadTitle(aStrd file, bool logoOn) {
  SendCommand(logoOn ? kTitleLoadWithLogo : kTitleLoad, file);
  ReadState();
}

void PlayService::SetText(aStrd text) {
  SendCommand(kTitleSetText, text);
  ReadState();
}

std::int32_t PlayService::GetDuration() { return static_cast<std::int32_t>(SendCommand(kTitleDuration, aStrd())); }

void PlayService::StartTitle() {
  SendCommand(kTitleStart, aStrd());
  ReadState();
}

void PlayService::PauseTitle() {
  SendCommand(kTitlePause, aStrd());
  ReadState();
}

void PlayService::StopTitle() {
  SendCommand(kTitleStop, aStrd());
  ReadState();
}

bool PlayService::CueTitle() {
  if (lastState_ == kTitleLoaded) {
    SendCommand(kTitleCue, aStrd());
    ReadState();
    return false;
  }
  return lastState_ == kTitleCued;
}

bool PlayService::IsBusy() { return lastState_ == kTitleRunning; }

std::string PlayService::LoadFailure() {
  if (lastState_ != kTitleFailed) return {};
  std::string why;
  if (TVantorMessager* messager = TVantorMessager::Current()) {
    messager->TakeTitleServerText();  // nothing left from before
    if (SendCommand(kTitleWhyFailed, aStrd()) != 0) why = messager->TakeTitleServerText();
  }
  return why.empty() ? "the title server cannot play it" : why;
}
