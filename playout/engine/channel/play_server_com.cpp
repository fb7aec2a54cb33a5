/*
 * Passes the PlayServerLink calls on to an in-process COM server object and hands its HRESULTs
 * back unchanged. MakeComPlayServer creates the object, and the adapter keeps a reference to it
 * for as long as the link lives.
 */
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "playout/engine/channel/play_server_link.h"

namespace {

// The play server's server object, created by its class as the program does.
class ComPlayServer : public PlayServerLink {
 public:
  // The pointer must not be null, since the methods use it unchecked; MakeComPlayServer tests it
  // first.
  explicit ComPlayServer(vantor::com::ComPtr<IVntPlayServer> s) : s_(std::move(s)) {}
  HRESULT BoardsNumber(LONG* count) override { return s_->get_BoardsNumber(count); }
  HRESULT GetBoardInterface(LONG board, IVntBoard** out) override { return s_->GetBoardInterface(board, out); }
  HRESULT GetOutputFormat(LONG board, LONG* width, LONG* height, double* rate) override {
    return s_->GetOutputFormat(board, width, height, rate);
  }
  HRESULT CreateAVTimeline(LONG board, LONG audio, LONG video, LONG minimum, VntPlayFifoType type,
                           IVntPlayTimeline** out) override {
    return s_->CreateAVTimeline(board, audio, video, minimum, type, out);
  }
  HRESULT SuperClip(int kinds, int banks, IVntPlaySuperClip** out) override {
    return s_->get_SuperClip(static_cast<VntPlayDataType>(kinds), static_cast<VntPlayShowType>(banks), out);
  }

 private:
  vantor::com::ComPtr<IVntPlayServer> s_;
};

}  // namespace

std::shared_ptr<PlayServerLink> MakeComPlayServer() {
  vantor::com::ComPtr<IVntPlayServer> server;
  // COM must already be initialised on the calling thread; otherwise creation fails and the caller
  // gets null.
  if (CoCreateInstance(CLSID_VntPlayServer, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayServer, server.OutVoid()) !=
          S_OK ||
      !server) {
    return nullptr;
  }
  return std::make_shared<ComPlayServer>(std::move(server));
}
