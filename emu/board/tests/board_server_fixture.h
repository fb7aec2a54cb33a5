// A fresh machine root, a powered-on board on the stepped clock, and its
// driver and board created through COM as a client would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "VntBoardSrv.h"
#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "platform/com/com.h"
#include "vantor/testing/temp_root.h"

namespace vantor::emu::testing {

// Releases a COM pointer at scope end.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p(other.p) { other.p = nullptr; }
  ~Ref() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }
  template <class U>
  HRESULT As(REFIID iid, Ref<U>& out) const {
    return p->QueryInterface(iid, reinterpret_cast<void**>(&out.p));
  }
};

class BoardServerTest : public vantor::testing::TempRootTest {
 protected:
  BoardServerTest() : TempRootTest("vantor-boardsrv") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    unsetenv("VANTOR_BOARD");
    Board::Instance().Reset();
    server().SetClockMode(ClockMode::Stepped);
    server().Reset();
    ASSERT_EQ(CoCreateInstance(CLSID_VntDriver, nullptr, CLSCTX_INPROC_SERVER, IID_IVntDriver,
                               reinterpret_cast<void**>(&driver_.p)),
              S_OK);
    ASSERT_EQ(driver_->GetBoard(0, &board_.p), S_OK);
  }
  void TearDown() override {
    server().Reset();
    Board::Instance().Reset();
    TempRootTest::TearDown();
  }
  static BoardServer& server() { return BoardServer::Instance(); }

  // A FIFO of the board, with its window the whole output.
  Ref<IVntFifo> NewFifo(LONG size) {
    Ref<IVntPlay> play;
    EXPECT_EQ(board_.As(IID_IVntPlay, play), S_OK);
    Ref<IVntFifo> fifo;
    LONG actual = 0;
    EXPECT_EQ(play->CreateFifo(size, size, &actual, &fifo.p), S_OK);
    EXPECT_GE(actual, size);
    if (fifo) {
      EXPECT_EQ(fifo->SetWindow(0, 0, 720, 576), S_OK);
    }
    return fifo;
  }

  // A FIFO as the alpha fades make it: 320 KiB, all images from frame 0.
  Ref<IVntFifo> NewFadeFifo() {
    Ref<IVntPlay> play;
    EXPECT_EQ(board_.As(IID_IVntPlay, play), S_OK);
    Ref<IVntFifo> fifo;
    LONG actual = 0;
    EXPECT_EQ(play->CreateFifo(0x50000, 0x50000, &actual, &fifo.p), S_OK);
    if (fifo) {
      EXPECT_EQ(fifo->SetMode(0, 0), S_OK);
    }
    return fifo;
  }

  // A field of one colour: W*H bytes of Cb Y Cr Y.
  static std::vector<BYTE> Field(int width, int lines, BYTE y, BYTE cb = 128, BYTE cr = 128) {
    std::vector<BYTE> f(static_cast<std::size_t>(width) * lines * 2);
    for (std::size_t i = 0; i < f.size(); i += 4) f[i] = cb, f[i + 1] = y, f[i + 2] = cr, f[i + 3] = y;
    return f;
  }

  // One whole frame of one colour for bank B (kind 0), closed by its end mark.
  static void AddFrame(IVntFifo* fifo, LONG frame, BYTE y, BYTE cb = 128, BYTE cr = 128) {
    auto f = Field(720, 288, y, cb, cr);
    EXPECT_EQ(fifo->AddData(frame, 0, VntKindField, static_cast<LONG>(f.size()), f.data()), S_OK);
    EXPECT_EQ(fifo->AddData(frame, 1, VntKindField, static_cast<LONG>(f.size()), f.data()), S_OK);
    EXPECT_EQ(fifo->AddData(frame, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  }

  template <class I, class Enum>
  void Set(REFIID iid, Enum id, LONG value) {
    Ref<I> face;
    ASSERT_EQ(board_.As(iid, face), S_OK);
    ASSERT_EQ(face->SetValue(id, value), S_OK);
  }
  void SetMixer(VntMixerValuesType id, LONG value) { Set<IVntBoardMixer>(IID_IVntBoardMixer, id, value); }

  Ref<IVntDriver> driver_;
  Ref<IVntBoard> board_;
};

}  // namespace vantor::emu::testing
