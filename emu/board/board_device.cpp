// The board's face as a device: "\\.\vantor" (and the 95-family name
// "\\.\vantor.vxd") open the process's one board model.
#include "emu/board/board.h"
#include "emu/board/capture.h"
#include "platform/win/device.h"
#include "platform/win/error.h"

namespace vantor::emu {
namespace {

class BoardDevice : public vantor::win::Device {
 public:
  explicit BoardDevice(unsigned id) : id_(id) {}
  ~BoardDevice() override { Board::Instance().CloseDevice(id_); }

  BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    if (Board::Instance().Control(id_, code, in, inSize, out, outSize, returned)) return TRUE;
    SetLastError(code == IOCTL_VXD_REQUEST ? ERROR_GEN_FAILURE : ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // The device stops answering once its last handle is closed, even while a
  // blocked request still holds the object.
  void OnLastHandleClosed() override { Board::Instance().CloseDevice(id_); }

 private:
  unsigned id_;
};

std::shared_ptr<vantor::win::Device> OpenBoard(const std::string& name, DWORD access) {
  // The board's grabber answers the capture requests of every open.
  BoardCapture::Instance();
  const unsigned id = Board::Instance().OpenDevice(name, access);
  if (id == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return std::make_shared<BoardDevice>(id);
}

// Registered as the library loads, so that one model answers every open in
// the process.
struct Registration {
  Registration() {
    vantor::win::RegisterDeviceProvider("vantor", OpenBoard);
    vantor::win::RegisterDeviceProvider("vantor.vxd", OpenBoard);
  }
} g_registration;

}  // namespace
}  // namespace vantor::emu
