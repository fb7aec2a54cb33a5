// What the board driver server's COM classes share: argument checks, board
// memory, reference counting, and how the classes make one another.
#pragma once

#include <sys/mman.h>

#include <memory>

#include "emu/board/server/server_model.h"
#include "platform/com/server.h"

namespace vantor::emu::server {

constexpr std::size_t kFifoCap = std::size_t{128} << 20;
constexpr std::size_t kRegionCap = std::size_t{64} << 20;
constexpr std::size_t kAudioCap = std::size_t{64} << 20;
constexpr LONG kMaxWidth = 720, kMaxHeight = 576;

// Answers our own FIFO objects with themselves, so that the clock can take
// FIFOs from a client's arrays without trusting a foreign object.
constexpr IID IID_BoardFifoSelf = vantor::com::MakeGUID("{6B3F2A10-7C41-4D8E-9A35-2F1D0C6E8B47}");

inline BoardServer::Impl& Model() { return BoardServer::Instance().impl(); }
inline Board& Registers() { return Board::Instance(); }

template <class T>
HRESULT Out(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

inline bool RectOnOutput(LONG x, LONG y, LONG w, LONG h) {
  const LONG height = Model().Height();
  return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x <= kMaxWidth - w && y <= height - h;
}

inline std::uint8_t* MapMemory(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

inline std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A reference-counted object with a QueryInterface table.
template <class Self>
class Object {
 public:
  virtual ~Object() = default;

 protected:
  HRESULT Query(Self* self, const vantor::com::QITableEntry* table, REFIID riid, void** ppv) {
    return vantor::com::QITableQuery(self, table, riid, ppv);
  }
  ULONG Add() { return refs_.Increment(); }
  ULONG Drop() {
    const ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }

 private:
  vantor::com::RefCount refs_;
};

#define VANTOR_UNKNOWN(Class, table)                                                               \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Query(this, table, riid, ppv); } \
  STDMETHODIMP_(ULONG) AddRef() override { return Add(); }                                          \
  STDMETHODIMP_(ULONG) Release() override { return Drop(); }

// The board's audio format, which its FIFOs' audio parts take too.
inline HRESULT AudioFormatOut(LONG* rate, LONG* channels, LONG* bits) {
  if (!rate || !channels || !bits) return E_POINTER;
  auto& m = Model();
  std::lock_guard lk(m.mu);
  *rate = m.audioRate, *channels = m.audioChannels, *bits = m.audioBits;
  return S_OK;
}

// A FIFO object over the board's FIFO.
HRESULT NewFifoObject(std::shared_ptr<Fifo> fifo, IVntFifo** out);
// The board's FIFO behind one of our FIFO objects; null for any other object.
std::shared_ptr<Fifo> FifoOf(IUnknown* object);
// The board object: values, FIFOs, clock, audio format, banks, title window.
HRESULT NewBoardObject(IVntBoard** out);

}  // namespace vantor::emu::server
