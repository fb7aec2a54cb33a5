// The client header of the board driver server: its identifiers read as the
// type library gives them, and the methods its clients call by number sit in
// those vtable slots (called here through the raw vtable, as a client
// compiled against another header would).
#include <gtest/gtest.h>

#include <string>

#include "VntBoardSrv.h"

namespace {

using vantor::com::GuidToString;

// Each row pairs a GUID constant with its registry-style text, and the comparison is made on that
// text, so a mismatch prints both identifiers in full. Adding an interface to the header means
// adding a row here. Many rows differ in one digit alone, such as 25AB2DEF for the driver class
// and 25AB2DEE for its interface, so copying a row without changing that digit is easily missed by
// eye.
TEST(BoardServerHeader, IdentifiersAreThoseOfTheTypeLibrary) {
  const struct {
    const GUID& guid;
    const char* text;
  } cases[] = {
      {CLSID_VntDriver, "{25AB2DEF-1F0D-11D3-B71B-00605206085C}"},
      {IID_IVntDriver, "{25AB2DEE-1F0D-11D3-B71B-00605206085C}"},
      {IID_IVntBoard, "{25AB2DF1-1F0D-11D3-B71B-00605206085C}"},
      {IID_IVntBoardInput, "{25AB2DF2-1F0D-11D3-B71B-00605206085C}"},
      {IID_IVntBoardOutput, "{25AB2DF3-1F0D-11D3-B71B-00605206085C}"},
      {IID_IVntFifo, "{25AB2DF5-1F0D-11D3-B71B-00605206085C}"},
      {IID_IVntBoardMixer, "{EE0DF671-280E-11D3-B73E-00605206085C}"},
      {IID_IVntBoardInterconnect, "{C3053011-1F10-11D3-B71B-00605206085C}"},
      {IID_IVntPlay, "{C3053013-1F10-11D3-B71B-00605206085C}"},
      {IID_IVntBoardBank, "{C3053015-1F10-11D3-B71B-00605206085C}"},
      {IID_IVntBoardClock, "{944122B1-054A-11D4-B9D6-00605206085C}"},
      {IID_IVntFifoTimer, "{944122B4-054A-11D4-B9D6-00605206085C}"},
      {IID_IVntBoardAudio, "{951E47B3-EA8C-11D3-B961-00605206085C}"},
      {IID_IVntFifoAudio, "{951E47B0-EA8C-11D3-B961-00605206085C}"},
      {CLSID_VntFileReader, "{E85EC9C1-1427-11D4-B9FB-00605206085C}"},
      {IID_IVntFileReader, "{E85EC9C0-1427-11D4-B9FB-00605206085C}"},
      {CLSID_VntResourceOwner, "{41DB4542-9349-11D3-B894-00605206085C}"},
      {IID_IVntResourceCallBack, "{DD585D00-61B1-11D3-B7C0-00605206085C}"},
      {IID_IVntBoardWindow, "{229BC8A1-2F99-11D4-BA51-00605206085C}"},
      {IID_IVntFifoRegion, "{A7F0E701-2F91-11D4-BA51-00605206085C}"},
  };
  for (const auto& c : cases) EXPECT_EQ(GuidToString(c.guid), c.text);
}

// Calls vtable slot `slot` of `object` with the given arguments.
template <class... Args>
HRESULT CallSlot(void* object, int slot, Args... args) {
  using Fn = HRESULT (*)(void*, Args...);
  // The first pointer in a polymorphic object with single inheritance points at its vtable.
  // `object` arrives as void*, so no cast adjusts it: the caller must pass the address of the
  // interface itself, which `&fifo` is because the stubs have one base each.
  auto** vtable = *static_cast<void***>(object);
  // The object goes first because the method expects `this` there. The function type is built from
  // the deduced argument types, which is why callers spell out LONG{0} instead of a plain 0.
  return reinterpret_cast<Fn>(vtable[slot])(object, args...);
}

// Each method answers a code naming itself, so a call through a slot shows
// which method sits there.
struct Fifo : IVntFifo {
  // The three IUnknown methods take slots 0 to 2. The counts are fixed at 1 and Release deletes
  // nothing, since the test keeps the stubs on the stack.
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The code is 100 plus the slot, so GetState in slot 3 answers 103. Reserved methods answer 0,
  // which makes a table shifted by one entry onto a reserved slot fail the comparison too.
  STDMETHODIMP GetState(LONG*) override { return 103; }
  STDMETHODIMP SetState(LONG) override { return 104; }
  STDMETHODIMP Reserved5() override { return 0; }
  STDMETHODIMP Reserved6() override { return 0; }
  STDMETHODIMP Reserved7() override { return 0; }
  STDMETHODIMP WaitPaused() override { return 108; }
  STDMETHODIMP Reserved9() override { return 0; }
  STDMETHODIMP Reserved10() override { return 0; }
  STDMETHODIMP SetSpeed(LONG, LONG) override { return 111; }
  STDMETHODIMP Reserved12() override { return 0; }
  STDMETHODIMP SetMode(LONG, LONG) override { return 113; }
  STDMETHODIMP AddData(LONG, LONG, LONG, LONG, BYTE*) override { return 114; }
  STDMETHODIMP Allocate(LONG, LONG, LONG*, LONG*, BYTE**, LONG*) override { return 115; }
  STDMETHODIMP Reserved16() override { return 0; }
  STDMETHODIMP SetWindow(LONG, LONG, LONG, LONG) override { return 117; }
};

// The interface's own methods begin at slot 7 here: three of IUnknown and four of IDispatch come
// first, the latter implemented by the base template. GetValue is therefore 107, not 103 as the
// first method of the FIFO is.
struct Input : vantor::com::DispatchWithoutTypeInfo<IVntBoardInput> {
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetValue(VntInputValuesType, LONG*) override { return 107; }
  STDMETHODIMP SetValue(VntInputValuesType, LONG) override { return 108; }
  STDMETHODIMP GetValueRange(VntInputValuesType, LONG*, LONG*, LONG*) override { return 109; }
  STDMETHODIMP Reserved10() override { return 0; }
  STDMETHODIMP SetScale(LONG, LONG, LONG, LONG) override { return 111; }
  STDMETHODIMP GetScale(LONG*, LONG*, LONG*, LONG*) override { return 112; }
  STDMETHODIMP Reserved13() override { return 0; }
  STDMETHODIMP Reserved14() override { return 0; }
  STDMETHODIMP GetNames(BSTR*) override { return 115; }
};

// Numbered like the input stub, with the IDispatch slots in front: get_Version in slot 7 answers
// 107 and GetBoard in slot 11 answers 111.
struct Driver : vantor::com::DispatchWithoutTypeInfo<IVntDriver> {
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP get_Version(LONG*) override { return 107; }
  STDMETHODIMP get_Status(VntStatusType*) override { return 108; }
  STDMETHODIMP get_Description(BSTR*) override { return 109; }
  STDMETHODIMP get_BoardCount(LONG*) override { return 110; }
  STDMETHODIMP GetBoard(LONG, IVntBoard**) override { return 111; }
};

TEST(BoardServerHeader, NumberedMethodsSitInTheirSlots) {
  Fifo fifo;
  // The stubs never read or write through their parameters, so these variables merely fill
  // argument places. One LONG can serve as several out parameters at once.
  LONG word = 0;
  BYTE* pointer = nullptr;
  EXPECT_EQ(CallSlot(&fifo, 3, &word), 103);
  EXPECT_EQ(CallSlot(&fifo, 4, LONG{2}), 104);
  EXPECT_EQ(CallSlot(&fifo, 8), 108);
  EXPECT_EQ(CallSlot(&fifo, 11, LONG{0}, LONG{0}), 111);
  EXPECT_EQ(CallSlot(&fifo, 13, LONG{1}, LONG{0}), 113);
  EXPECT_EQ(CallSlot(&fifo, 14, LONG{0}, LONG{0}, LONG{0}, LONG{0}, pointer), 114);
  EXPECT_EQ(CallSlot(&fifo, 15, LONG{0}, LONG{0}, &word, &word, &pointer, &word), 115);
  EXPECT_EQ(CallSlot(&fifo, 17, LONG{0}, LONG{0}, LONG{0}, LONG{0}), 117);

  Input input;
  // The method takes an enumeration here, and a caller by number passes a LONG in its place.
  EXPECT_EQ(CallSlot(&input, 7, LONG{0}, &word), 107);
  EXPECT_EQ(CallSlot(&input, 8, LONG{0}, LONG{0}), 108);
  EXPECT_EQ(CallSlot(&input, 9, LONG{0}, &word, &word, &word), 109);
  EXPECT_EQ(CallSlot(&input, 11, LONG{0}, LONG{0}, LONG{0}, LONG{0}), 111);
  EXPECT_EQ(CallSlot(&input, 12, &word, &word, &word, &word), 112);
  BSTR names = nullptr;
  EXPECT_EQ(CallSlot(&input, 15, &names), 115);

  Driver driver;
  IVntBoard* board = nullptr;
  // `word` stands where the method has a VntStatusType pointer. Only the returned code matters:
  // 108 proves that slot 8 holds get_Status.
  EXPECT_EQ(CallSlot(&driver, 8, &word), 108);
  EXPECT_EQ(CallSlot(&driver, 10, &word), 110);
  EXPECT_EQ(CallSlot(&driver, 11, LONG{0}, &board), 111);
}

}  // namespace
