// What the server and player tests ask of the emulated board: values through
// the server, whether another owner could lock resources now, and pictures
// of one grey.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"

namespace vnt::playserver::testing {

inline LONG InputValue(IVntPlayServer* server, VntInputValuesType id) {
  LONG v = -1;
  EXPECT_EQ(server->get_InputValue(0, id, &v), S_OK);
  return v;
}

inline LONG MixerValue(IVntPlayServer* server, VntMixerValuesType id) {
  LONG v = -1;
  EXPECT_EQ(server->get_MixerValue(0, id, &v), S_OK);
  return v;
}

// A lock owner of the board driver server's own.
inline vantor::com::ComPtr<IVntResourceCallBack> NewOwner() {
  vantor::com::ComPtr<IVntResourceCallBack> owner;
  EXPECT_EQ(CoCreateInstance(CLSID_VntResourceOwner, nullptr, CLSCTX_INPROC_SERVER, IID_IVntResourceCallBack,
                             owner.OutVoid()),
            S_OK);
  return owner;
}

// Whether a new owner can take all of `mask` now (it gives them back).
inline bool OthersCanLock(IVntBoard* board, LONG mask) {
  vantor::com::ComPtr<IVntResourceCallBack> owner = NewOwner();
  const HRESULT hr = board->LockResources(mask, nullptr, owner.Get());
  board->UnlockResources(mask, owner.Get());
  return hr == S_OK;
}

// A w x h picture of one grey, with an opaque key when `alpha`.
inline vantor::com::ComPtr<IVntPlayYCrCbImage> GreyPicture(BYTE y, bool alpha, LONG w = 720, LONG h = 576) {
  vantor::com::ComPtr<IVntPlayYCrCbImage> img;
  EXPECT_EQ(vnt::pictures::CreateYCrCbImage(nullptr, IID_IVntPlayYCrCbImage, img.OutVoid()), S_OK);
  vantor::com::ComPtr<IVntPlayYCrCbImageData> data;
  EXPECT_EQ(img.As(IID_IVntPlayYCrCbImageData, data), S_OK);
  std::vector<BYTE> bytes(static_cast<std::size_t>(w) * h * 2);
  for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = 128, bytes[i + 1] = y, bytes[i + 2] = 128, bytes[i + 3] = y;
  if (alpha) bytes.resize(bytes.size() * 3 / 2, 255);
  EXPECT_EQ(data->SetImageData(alpha ? VntPlayYCrCbAlpha : VntPlayYCrCb, w, h, bytes.data(),
                               static_cast<LONG>(bytes.size())),
            S_OK);
  return img;
}

}  // namespace vnt::playserver::testing
