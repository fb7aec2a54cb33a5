/*
 * Serves the channel's play server calls inside this process, over one board taken from the
 * driver's COM object. The factory hands a server out only after its board has been opened, so the
 * methods that use the board rely on it being there. Timelines and super clips are made by the
 * play server's own functions, with the timelines tied to that board.
 */
#include "tools/playout/direct_play_server.h"

#include "VntPlayServer/timeline/super_clip.h"
#include "VntPlayServer/timeline/timeline.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"

namespace {

class DirectPlayServer : public PlayServerLink {
 public:
  bool Init() {
    if (CoCreateInstance(CLSID_VntDriver, nullptr, CLSCTX_INPROC_SERVER, IID_IVntDriver, driver_.OutVoid()) != S_OK)
      return false;
    return driver_->GetBoard(0, board_.Out()) == S_OK && board_;
  }
  HRESULT BoardsNumber(LONG* count) override {
    if (!count) return E_POINTER;
    *count = board_ ? 1 : 0;
    return S_OK;
  }
  HRESULT GetBoardInterface(LONG board, IVntBoard** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (board != 0 || !board_) return E_INVALIDARG;
    // The caller gets its own reference and must release it; without this, that release would use
    // up the one held here.
    board_->AddRef();
    *out = board_.Get();
    return S_OK;
  }
  HRESULT GetOutputFormat(LONG, LONG* width, LONG* height, double* rate) override {
    vantor::com::ComPtr<IVntBoardOutput> output;
    HRESULT hr = board_->QueryInterface(IID_IVntBoardOutput, output.OutVoid());
    if (hr != S_OK) return hr;
    // These values stand if a read fails, since the results of GetValue are not looked at.
    LONG w = 0, h = 0, standard = 25;
    output->GetValue(static_cast<VntOutputValuesType>(10), &w);
    output->GetValue(static_cast<VntOutputValuesType>(9), &h);
    output->GetValue(static_cast<VntOutputValuesType>(11), &standard);
    if (width) *width = w;
    if (height) *height = h;
    // Anything below 27 counts as 25 frames a second and the rest as 29.97, so a value of 30 gives
    // 29.97.
    if (rate) *rate = standard < 27 ? 25.0 : 29.97;
    return S_OK;
  }
  HRESULT CreateAVTimeline(LONG, LONG audio, LONG video, LONG minimum, VntPlayFifoType type,
                           IVntPlayTimeline** out) override {
    // The board number is ignored, as there is only the one board.
    return vnt::timeline::CreateTimeline(board_.Get(), audio, video, minimum, type, out);
  }
  HRESULT SuperClip(int kinds, int banks, IVntPlaySuperClip** out) override {
    return vnt::timeline::CreateSuperClip(kinds, banks, out);
  }

 private:
  vantor::com::ComPtr<IVntDriver> driver_;
  // Declared after the driver, so it is released first when the server is destroyed.
  vantor::com::ComPtr<IVntBoard> board_;
};

}  // namespace

std::shared_ptr<PlayServerLink> MakeDirectPlayServer() {
  auto server = std::make_shared<DirectPlayServer>();
  if (!server->Init()) return nullptr;
  return server;
}
