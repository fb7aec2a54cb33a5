// The board model answering request records: refusals that leave memory
// untouched, registration, persistent user bits, GPI waits and events, the
// playback FIFO and its clock, and the data transfers' bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "emu/board/board_state.h"
#include "emu/board/tests/board_fixture.h"

namespace vantor::emu::testing {
namespace {

using BoardModel = BoardFixture;

// Heap buffers of exact size, so that any write past them trips ASan.
struct Guarded {
  // Fills the buffer with 0xAB so that Untouched can spot a write inside it by comparing every
  // byte. A write of 0xAB itself would go unseen.
  explicit Guarded(std::size_t n) : size(n), bytes(new unsigned char[n]) { std::memset(bytes.get(), 0xAB, n); }
  bool Untouched() const {
    for (std::size_t i = 0; i < size; ++i)
      if (bytes[i] != 0xAB) return false;
    return true;
  }
  vxd_word Address() const { return vxd_address(bytes.get()); }
  std::size_t size;
  std::unique_ptr<unsigned char[]> bytes;
};

// Goes through Control directly, since Send can express neither a null record nor a length that
// cuts into a word.
TEST_F(BoardModel, BadRecordsAreRefusedWithoutWritingAnything) {
  Guarded target(16);
  const vxd_word t = target.Address();
  struct Case {
    const char* what;
    std::vector<vxd_word> words;
    std::size_t lengthCut;  // bytes taken off the end of the record
  };
  // Most rows pass the real 16-byte target, so an answer written in spite of the refusal shows up
  // there. Bounds rows overstep narrowly: offset 829440 - 8 with 16 bytes ends 8 bytes past the
  // bank.
  const std::vector<Case> cases = {
      {"empty", {}, 0},
      {"group word only for a coded group", {VXD_INPUT}, 0},
      {"missing the own-word address", {VXD_VERSION}, 0},
      {"length not a whole number of words", {VXD_VERSION, t}, 3},
      {"unknown group 9", {9, 0, t}, 0},
      {"unknown group 11", {11, 0, t}, 0},
      {"unknown group 12", {12, 0, t}, 0},
      {"unknown grab code", {VXD_GRAB, 99, t}, 0},
      {"unknown core code", {VXD_CORE, 20, t}, 0},
      {"unknown input code", {VXD_INPUT, 38, t}, 0},
      {"unknown FIFO code", {VXD_FIFO, 19, t, 0}, 0},
      {"identity with size word 0", {VXD_ID, t, 0}, 0},
      {"identity with a negative size word", {VXD_ID, t, V(-16)}, 0},
      {"identity with an oversized size word", {VXD_ID, t, V(1 << 20)}, 0},
      {"identity with a null buffer", {VXD_ID, 0, 512}, 0},
      {"type string with size word 0", {VXD_INPUT, 34, t, 0}, 0},
      {"get_caps with one null address", {VXD_INPUT, 0, t, t, 0, t}, 0},
      {"get_defs short of its third array", {VXD_INPUT, 15, t, t}, 0},
      {"diagnostics with a null count", {VXD_CORE, 26, t, 0}, 0},
      {"video data past the bank", {VXD_DATA, 0, 0, t, V(829440 - 8), 16}, 0},
      {"video data into bank 4", {VXD_DATA, 0, 4, t, 0, 16}, 0},
      {"alpha with a negative count", {VXD_DATA, 1, 0, t, V(-1)}, 0},
      {"GPI info on line 16", {VXD_GPI, 4, 16, t, t, t, t}, 0},
      {"register without its answer address", {VXD_CORE, 16, 3}, 0},
      {"a small value where an address belongs", {VXD_OUTPUT, 11, 1}, 0},
      // A negative value sign-extends into the kernel's half: never a caller's address.
      {"a negative value as the FIFO's size-word address", {VXD_FIFO, 0, V(-1), t}, 0},
      {"a negative value as the version's answer address", {VXD_VERSION, V(-4096)}, 0},
      {"a setter code read as a getter", {VXD_OUTPUT, 19, 8}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Preset anew for every case, so a write made by one record cannot be mistaken for another's.
    out_ = 0xFFFFFFFFu;
    // With 8-byte words, the two-word version record cut by 3 is 2 * 8 - 3 = 13 bytes long: one
    // whole word is left and the answer address is incomplete.
    const std::size_t len = c.words.size() * sizeof(vxd_word) - c.lengthCut;
    EXPECT_FALSE(board().Control(device_, IOCTL_VXD_REQUEST, c.words.empty() ? nullptr : c.words.data(), len, &out_,
                                 sizeof out_, nullptr));
    EXPECT_TRUE(target.Untouched());
    EXPECT_EQ(out_, 0xFFFFFFFFu) << "the output word is left as the caller preset it";
  }
  // Records are logged as received and marked refused.
  const auto log = board().Log();
  // The sizes match only if the empty record is logged too and opening the device in SetUp logs
  // nothing.
  ASSERT_EQ(log.size(), cases.size());
  for (const auto& r : log) EXPECT_FALSE(r.accepted);
}

TEST_F(BoardModel, RefusesOtherControlCodesAndClosedDevices) {
  LONG v = 0;
  std::vector<vxd_word> w = {VXD_VERSION, A(&v)};
  // The record itself is a valid version request of two words, 16 bytes, so the control code is
  // the only ground for refusal. After CloseDevice the code is right and only the device is wrong.
  EXPECT_FALSE(board().Control(device_, 0x80FF2010u, w.data(), 16, nullptr, 0, nullptr));
  board().CloseDevice(device_);
  EXPECT_FALSE(board().Control(device_, IOCTL_VXD_REQUEST, w.data(), 16, nullptr, 0, nullptr));
  EXPECT_EQ(v, 0);
}

TEST_F(BoardModel, OtherGroupsCanBeAnsweredByAnAddedHandler) {
  std::vector<vxd_word> seen;
  // The handler's return value decides whether the record is accepted. It captures seen by
  // reference, so it is taken off again below before the test's locals go away.
  board().SetGroupHandler(VXD_GRAB, [&](vxd_word code, const vxd_word* words, std::size_t count) {
    seen.assign(words, words + count);
    return code == 23;
  });
  // The capture driver's form: its words at the front of a longer buffer.
  std::vector<vxd_word> record(25, 0);
  record[0] = VXD_GRAB;
  record[1] = 23;
  record[2] = 0x1234;
  out_ = 0xFFFFFFFFu;
  EXPECT_TRUE(board().Control(device_, IOCTL_VXD_REQUEST, record.data(), record.size() * sizeof(vxd_word), &out_,
                              sizeof out_, nullptr));
  EXPECT_EQ(out_, 0u);
  // The handler gets the words after group and code: 25 - 2 = 23, the first of them being
  // record[2].
  ASSERT_EQ(seen.size(), 23u);
  EXPECT_EQ(seen[0], 0x1234u);
  EXPECT_FALSE(Send({VXD_GRAB, 24}));
  // A null handler removes the added one, and code 23, accepted a moment ago, is refused again.
  board().SetGroupHandler(VXD_GRAB, nullptr);
  EXPECT_FALSE(Send({VXD_GRAB, 23, 0}));
  // This handler would accept anything, so the refusal of code 38 shows that it is not consulted
  // for a group the board answers itself.
  board().SetGroupHandler(VXD_INPUT, [](vxd_word, const vxd_word*, std::size_t) { return true; });
  EXPECT_FALSE(Send({VXD_INPUT, 38, 0})) << "the board's own groups keep their meaning";
}

TEST_F(BoardModel, AFixedSizeBufferIsReadAsItsWholeWords) {
  // The capture driver's form: its words at the front of a 100-byte buffer.
  alignas(vxd_word) unsigned char buffer[100] = {};
  LONG version = 0;
  const vxd_word words[2] = {VXD_VERSION, A(&version)};
  std::memcpy(buffer, words, sizeof words);
  EXPECT_TRUE(board().Control(device_, IOCTL_VXD_REQUEST, buffer, sizeof buffer, &out_, sizeof out_, nullptr));
  EXPECT_EQ(version, VDC_INTERFACE_VERSION);
  // 100 bytes hold 12 words of 8 bytes. The 4 bytes left over are dropped and do not make the
  // record invalid, and the zero words after the first two are ignored.
  EXPECT_EQ(board().Log().back().words.size(), 100 / sizeof(vxd_word));
}

TEST_F(BoardModel, TextAnswersAreCutToTheSizeWordAndTerminated) {
  board().SetIdentity(std::string(100, 'x'));
  Guarded buf(16);
  ASSERT_TRUE(Send({VXD_ID, buf.Address(), 16}));
  // The size word counts the terminator: of the 100 characters, 15 are copied and the sixteenth
  // byte is the zero. Guarded's exact allocation lets ASan catch a copy that runs on.
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(buf.bytes.get())), 15u);

  // Diagnostics never exceed the documented buffer, however long the text.
  board().SetDiagnostics(std::string(10000, 'd'));
  Guarded diags(VDC_DIAGS_BUFFER_SIZE);
  LONG count = -1;
  ASSERT_TRUE(Send({VXD_CORE, 26, diags.Address(), A(&count)}));
  // The count leaves out the terminator, which takes the buffer's last byte, as the next check
  // shows.
  EXPECT_EQ(count, static_cast<LONG>(VDC_DIAGS_BUFFER_SIZE - 1));
  EXPECT_EQ(diags.bytes[VDC_DIAGS_BUFFER_SIZE - 1], 0);
}

TEST_F(BoardModel, ResourcesAreHeldPerClient) {
  LONG a = 0;
  // Sends the resource number by value and takes the answer in a. Code 17 queries, 16 claims, 18
  // releases, and a zero answer means free, refused or not held, depending on the code.
  auto ask = [&](LONG code, LONG resource) {
    a = resource;
    EXPECT_TRUE(Send({VXD_CORE, static_cast<vxd_word>(code), V(resource), A(&a)}));
    return a;
  };
  EXPECT_EQ(ask(17, 4), 0);  // free
  EXPECT_NE(ask(16, 4), 0);  // claimed
  EXPECT_NE(ask(16, 4), 0);  // claiming again keeps it
  EXPECT_NE(ask(17, 4), 0);
  EXPECT_NE(ask(18, 4), 0);  // released
  EXPECT_EQ(ask(18, 4), 0);  // not held any more
  EXPECT_EQ(ask(16, 32), 0);  // outside 0-31

  // For a resource held elsewhere the claim answers 0 while the query answers nonzero, so a caller
  // needs the claim's own answer to know whether it holds the resource.
  board().HoldResourceForOtherClient(7);
  EXPECT_EQ(ask(16, 7), 0);
  EXPECT_NE(ask(17, 7), 0);

  EXPECT_NE(ask(16, 1), 0);
  EXPECT_NE(ask(16, 2), 0);
  // Code 19 names no resource: it drops what this client holds, here 1 and 2, and leaves 7 to the
  // other client.
  EXPECT_TRUE(Send({VXD_CORE, 19}));
  EXPECT_EQ(ask(17, 1), 0);
  EXPECT_EQ(ask(17, 2), 0);
  EXPECT_NE(ask(17, 7), 0) << "another client's resource stays held";
}

TEST_F(BoardModel, UserBitsPersistInTheMachineRoot) {
  LONG bits = 0;
  ASSERT_TRUE(Send({VXD_CORE, 15, A(&bits)}));
  EXPECT_EQ(static_cast<DWORD>(bits), VDC_USER_BIT_READY) << "a warm board comes up initialised";

  // Code 14 clears the bits it is given and code 13 sets them. Clearing the ready bit first is
  // what leaves 0x5 alone in the state.
  ASSERT_TRUE(Send({VXD_CORE, 14, vxd_value(static_cast<LONG>(VDC_USER_BIT_READY))}));
  ASSERT_TRUE(Send({VXD_CORE, 13, 0x5}));
  EXPECT_EQ(LoadUserBits(), 0x5u) << "what another process reads";

  setenv("VANTOR_BOARD", "cold", 1);
  // The saved file has to go first: a stored value would be loaded in place of the cold default of
  // 0.
  std::filesystem::remove(BoardStateFolder() + "/state.txt");
  EXPECT_EQ(LoadUserBits(), 0u) << "a cold board waits for its console program";
  ASSERT_TRUE(Send({VXD_CORE, 13, vxd_value(static_cast<LONG>(VDC_USER_BIT_READY))}));
  ASSERT_TRUE(Send({VXD_CORE, 15, A(&bits)}));
  // The ready bit is the top bit of the 32-bit word, so the signed answer is negative once it is
  // set.
  EXPECT_LT(bits, 0);
  unsetenv("VANTOR_BOARD");
}

TEST_F(BoardModel, ResetBringsBackEveryPowerOnValue) {
  // What one test leaves behind must not reach the next one.
  auto read = [&](std::initializer_list<vxd_word> getter) {
    LONG v = -77;
    std::vector<vxd_word> w(getter);
    w.push_back(A(&v));
    EXPECT_TRUE(board().Control(device_, IOCTL_VXD_REQUEST, w.data(), w.size() * sizeof(vxd_word), &out_,
                                sizeof out_, nullptr));
    return v;
  };
  struct Register {
    vxd_word group, setCode, getCode;
    LONG value;
  };
  const Register registers[] = {
      {VXD_OUTPUT, 3, 4, 1},    {VXD_OUTPUT, 10, 11, 9}, {VXD_OUTPUT, 16, 17, 7}, {VXD_INPUT, 40, 41, 5},
      {VXD_MIXER, 28, 29, 44},  {VXD_MIXER, 30, 32, 1},  {VXD_MIXER, 31, 33, 200}, {VXD_MIXER, 6, 20, 3},
  };
  std::vector<LONG> powerOn;
  // The expected values are read from the freshly reset board, not written down here, so the test
  // holds the board to its own defaults when these change.
  for (const auto& r : registers) powerOn.push_back(read({r.group, r.getCode}));
  for (const auto& r : registers) ASSERT_TRUE(Send({r.group, r.setCode, V(r.value)}));
  LONG f[3] = {};
  // Selects output standard 2, and the three answers are not looked at. The read after Reset must
  // give 1 again.
  ASSERT_TRUE(Send({VXD_OUTPUT, 1, 2, A(&f[0]), A(&f[1]), A(&f[2])}));
  board().SetIdentity("changed");
  board().SetInputTypeString("v9 9");

  board().Reset();
  // Reset is followed by a fresh OpenDevice, as in SetUp, and device_ must be replaced because the
  // reads below go out on it.
  device_ = board().OpenDevice();
  for (std::size_t i = 0; i < std::size(registers); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read({registers[i].group, registers[i].getCode}), powerOn[i]);
  }
  EXPECT_EQ(read({VXD_OUTPUT, 2}), 1) << "the output standard";
  char text[64] = {};
  ASSERT_TRUE(Send({VXD_ID, A(text), sizeof text}));
  EXPECT_STRNE(text, "changed");
  ASSERT_TRUE(Send({VXD_INPUT, 34, A(text), sizeof text}));
  EXPECT_STRNE(text, "v9 9");
}

TEST_F(BoardModel, NoBoardMeansNoDevice) {
  // SetUp has already opened a device in this process, so the variable must be looked at on each
  // OpenDevice and not just once.
  setenv("VANTOR_BOARD", "none", 1);
  EXPECT_EQ(board().OpenDevice(), 0u);
  unsetenv("VANTOR_BOARD");
}

TEST_F(BoardModel, InputSettingsKeepTheirLimits) {
  LONG mins[14] = {}, maxs[14] = {}, defs[14] = {};
  ASSERT_TRUE(Send({VXD_INPUT, 15, A(mins), A(maxs), A(defs)}));
  for (int i = 0; i < 14; ++i) {
    EXPECT_LE(mins[i], defs[i]);
    EXPECT_LE(defs[i], maxs[i]);
  }
  LONG hue = 99;
  ASSERT_TRUE(Send({VXD_INPUT, 22, A(&hue)}));
  // Entry 5 of the three arrays belongs to the hue, which code 6 sets and code 22 reads.
  EXPECT_EQ(hue, defs[5]);
  EXPECT_TRUE(Send({VXD_INPUT, 6, V(maxs[5])}));
  // One above the maximum is refused, not clamped, and the read that follows shows the earlier
  // value still in place.
  EXPECT_FALSE(Send({VXD_INPUT, 6, V(maxs[5] + 1)}));
  ASSERT_TRUE(Send({VXD_INPUT, 22, A(&hue)}));
  EXPECT_EQ(hue, maxs[5]);

  LONG w[5] = {};
  // Standard 2 answers a 720 by 480 window. On the output side, standard 0 answers 576 lines
  // below.
  ASSERT_TRUE(Send({VXD_INPUT, 1, 2, A(&w[0]), A(&w[1]), A(&w[2]), A(&w[3]), A(&w[4])}));
  EXPECT_EQ(w[2], 720);
  EXPECT_EQ(w[3], 480);
  LONG f[3] = {};
  ASSERT_TRUE(Send({VXD_OUTPUT, 1, 0, A(&f[0]), A(&f[1]), A(&f[2])}));
  EXPECT_EQ(f[1], 576);
}

TEST_F(BoardModel, GpiWaitIsCancelledFromAnotherThread) {
  LONG answer = 0x7;  // lines 0-2
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    // A limit of -1 waits without end, so only the cancel can bring this thread back. The mask is
    // passed by value, and the same variable then receives the answer.
    Send({VXD_GPI, 2, V(answer), V(-1), A(&answer)});
    done = true;
  });
  while (board().PendingGpiWaits() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(done);
  LONG cancelled = 0x1;
  ASSERT_TRUE(Send({VXD_GPI, 3, V(cancelled), 0, A(&cancelled)}));
  // The join must come before answer is read, since the waiting request writes it on the other
  // thread.
  waiter.join();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(answer, VDC_GPI_WAIT_CANCELLED);
}

TEST_F(BoardModel, ClosingADeviceEndsOnlyTheWaitsSentOnIt) {
  const unsigned second = board().OpenDevice();
  ASSERT_NE(second, 0u);
  LONG onSecond = 0x1, onFirst = 0x1;
  // Send would use device_, so this wait calls Control with the second device. It passes no output
  // word, because out_ is already used by the other thread's Send.
  std::thread a([&] {
    std::vector<vxd_word> w = {VXD_GPI, 2, V(onSecond), V(5000), A(&onSecond)};
    board().Control(second, IOCTL_VXD_REQUEST, w.data(), w.size() * sizeof(vxd_word), nullptr, 0, nullptr);
  });
  std::thread b([&] { Send({VXD_GPI, 2, V(onFirst), V(5000), A(&onFirst)}); });
  while (board().PendingGpiWaits() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  board().CloseDevice(second);
  a.join();
  EXPECT_EQ(onSecond, VDC_GPI_WAIT_CANCELLED);
  EXPECT_EQ(board().PendingGpiWaits(), 1) << "the other device's wait goes on";
  board().PulseGpiInput(0);
  b.join();
  EXPECT_EQ(onFirst, 0);
}

TEST_F(BoardModel, GpiEdgeEndsTheWaitWithItsLine) {
  LONG answer = 0x30;  // lines 4 and 5
  std::thread waiter([&] { Send({VXD_GPI, 2, V(answer), V(5000), A(&answer)}); });
  while (board().PendingGpiWaits() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  board().PulseGpiInput(3);  // not waited for
  board().PulseGpiInput(5);
  waiter.join();
  EXPECT_EQ(answer, 5);

  LONG count = 5;
  // Code 9 takes a line number and answers its edge count, so count is loaded with 5 again before
  // the second query.
  ASSERT_TRUE(Send({VXD_GPI, 9, V(count), A(&count)}));
  EXPECT_EQ(count, 1);
  // The pulse counted once and left the line low. Driving it to 1 is the second edge, and driving
  // it to 1 again changes nothing, so the total is 2.
  board().DriveGpiInput(5, 1);
  board().DriveGpiInput(5, 1);  // no new edge
  count = 5;
  ASSERT_TRUE(Send({VXD_GPI, 9, V(count), A(&count)}));
  EXPECT_EQ(count, 2);

  LONG timedOut = 0x1;
  // A limit of 0 does not block: with no edge arriving it answers the timeout value at once.
  ASSERT_TRUE(Send({VXD_GPI, 2, V(timedOut), 0, A(&timedOut)}));
  EXPECT_EQ(timedOut, VDC_GPI_WAIT_TIMEOUT);
}

TEST_F(BoardModel, GpiOutputsAndSeizing) {
  LONG a = 2;
  ASSERT_TRUE(Send({VXD_GPI, 0, V(a), A(&a)}));
  EXPECT_EQ(a, 1);
  EXPECT_FALSE(Send({VXD_GPI, 6, 2, 1})) << "an input line is not driven";
  ASSERT_TRUE(Send({VXD_GPI, 5, 2, 0, 0}));
  ASSERT_TRUE(Send({VXD_GPI, 6, 2, 1}));
  ASSERT_TRUE(Send({VXD_GPI, 6, 2, 0}));
  const auto outs = board().GpiOutputs();
  // Only the two accepted drives are recorded, in order. Neither the refused one nor the change of
  // direction adds an entry.
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0].level, 1);
  EXPECT_EQ(outs[1].level, 0);
  LONG in = -1, mode = -1, level = -1, events = -1;
  ASSERT_TRUE(Send({VXD_GPI, 4, 2, A(&in), A(&mode), A(&level), A(&events)}));
  EXPECT_EQ(in, 0);
  EXPECT_EQ(level, 0);
  a = 2;
  ASSERT_TRUE(Send({VXD_GPI, 1, V(a), A(&a)}));
  EXPECT_EQ(a, 1);
}

TEST_F(BoardModel, FifoPlaysQueuedFramesAsTheClockSteps) {
  LONG size = 8192;
  LONG_PTR base = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 0, A(&size), A(&base)}));
  ASSERT_NE(base, 0);
  ASSERT_EQ(size, 8192);
  auto* ring = reinterpret_cast<unsigned char*>(base);

  LONG offset = 3000;
  // Code 4 takes the size wanted and answers the offset to write at, through the same variable. It
  // reserves nothing: the write position moves when code 5 queues the block.
  ASSERT_TRUE(Send({VXD_FIFO, 4, V(offset), 0, A(&offset), 0}));
  EXPECT_EQ(offset, 0);
  std::memset(ring + offset, 0x5A, 3000);  // the ring is the caller's memory
  ASSERT_TRUE(Send({VXD_FIFO, 5, 10, 0, 1, 3000, 0}));
  ASSERT_TRUE(Send({VXD_FIFO, 5, 10, 0, 4, 0, 0}));
  ASSERT_TRUE(Send({VXD_FIFO, 5, 11, 1, 1, 3000, 0}));
  offset = 3000;
  ASSERT_TRUE(Send({VXD_FIFO, 4, V(offset), 0, A(&offset), 0}));
  // Two blocks of 3000 bytes are queued, leaving 8192 - 6000 = 2192. With no time allowed for
  // waiting, a negative offset says there is no room.
  EXPECT_LT(offset, 0) << "2192 bytes are free";
  EXPECT_FALSE(Send({VXD_FIFO, 5, 12, 0, 1, 3000, 0})) << "more than is free";

  // Sets the FIFO to begin at frame 10. One step after the start therefore shows frame 10 and
  // moves the FIFO's time to 11.
  ASSERT_TRUE(Send({VXD_FIFO, 9, 1, 10, 0}));
  LONG r = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 6, A(&r), 0}));
  board().StepFrames(1);
  LONG t = 0, shownFrame = 0, lastFrame = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 11, A(&t)}));
  ASSERT_TRUE(Send({VXD_FIFO, 10, A(&shownFrame), 0}));
  ASSERT_TRUE(Send({VXD_FIFO, 15, A(&lastFrame), 0}));
  EXPECT_EQ(t, 11);
  EXPECT_EQ(shownFrame, 10);
  EXPECT_EQ(lastFrame, 10);
  offset = 5000;
  ASSERT_TRUE(Send({VXD_FIFO, 4, V(offset), 0, A(&offset), 0}));
  // Showing frame 10 frees its 3000 bytes, so 2192 + 3000 = 5192 are free and 5000 fit. That space
  // runs from 6000 to the ring's end and on from 0.
  EXPECT_EQ(offset, 6000) << "frame 10's bytes are free again; writing goes on after frame 11";
  board().StepFrames(1);
  // Frame 10 had two blocks, one of them empty, and frame 11 had one.
  EXPECT_EQ(board().ShownBlocks().size(), 3u);

  ASSERT_TRUE(Send({VXD_FIFO, 1}));
  EXPECT_FALSE(Send({VXD_FIFO, 1})) << "nothing left to release";
}

TEST_F(BoardModel, ShownBlocksKeepTheirBytesAcrossTheRingEnd) {
  board().KeepShownData(true);
  LONG size = 4096;
  LONG_PTR base = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 0, A(&size), A(&base)}));
  auto* ring = reinterpret_cast<unsigned char*>(base);
  LONG r = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 6, A(&r), 0}));
  // Moves the write position to 3000, and the step after it frees those bytes, so that the next
  // block has to cross the end of the 4096-byte ring.
  ASSERT_TRUE(Send({VXD_FIFO, 5, 0, 0, 0, 3000, 0}));
  board().StepFrames(1);
  LONG offset = 2000;
  ASSERT_TRUE(Send({VXD_FIFO, 4, V(offset), 0, A(&offset), 0}));
  ASSERT_EQ(offset, 3000);
  std::vector<unsigned char> block(2000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
  // From offset 3000 only 4096 - 3000 = 1096 bytes remain before the end. The other 904 of the
  // 2000 go to the start of the ring.
  std::memcpy(ring + 3000, block.data(), 1096);
  std::memcpy(ring, block.data() + 1096, 904);
  ASSERT_TRUE(Send({VXD_FIFO, 5, 1, 1, 1, 2000, 0}));
  board().StepFrames(1);
  const auto shown = board().ShownBlocks();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].frame, 1);
  EXPECT_EQ(shown[1].field, 1);
  // The block comes back in one piece, with the two parts joined in order.
  EXPECT_EQ(shown[1].data, block);
}

TEST_F(BoardModel, FifoSpaceWaitEndsWhenTheRealTimeClockConsumes) {
  // The request for space blocks this thread, which then could not step the clock, so the board's
  // own clock has to run.
  board().SetManualClock(false);
  LONG size = 4096;
  LONG_PTR base = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 0, A(&size), A(&base)}));
  ASSERT_TRUE(Send({VXD_FIFO, 5, 0, 0, 1, 4096, 0}));
  LONG r = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 6, A(&r), 0}));
  LONG offset = 100;
  ASSERT_TRUE(Send({VXD_FIFO, 4, V(offset), 2000, A(&offset), 0}));
  // The one block filled all 4096 bytes, so room appears only once it is consumed. The write
  // position has wrapped from 4096 to 0.
  EXPECT_EQ(offset, 0);
  ASSERT_TRUE(Send({VXD_FIFO, 8, A(&r), 0}));
}

TEST_F(BoardModel, DataTransfersRoundTripWithinTheBank) {
  std::vector<unsigned char> src(64), back(64);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 3);
  // Offset 829440 - 64 plus 64 bytes ends on the bank's last byte, the largest transfer end
  // allowed. Code 0 writes to the bank and code 2 reads back.
  ASSERT_TRUE(Send({VXD_DATA, 0, 2, A(src.data()), V(829440 - 64), 64}));
  ASSERT_TRUE(Send({VXD_DATA, 2, 2, A(back.data()), V(829440 - 64), 64}));
  EXPECT_EQ(src, back);
  EXPECT_EQ(board().BankVideo(2)[829440 - 1], src.back());

  // Holds 64 bytes of video followed by 32 of alpha, one alpha byte for every two of video.
  std::vector<unsigned char> va(96, 0x11);
  std::fill(va.begin() + 64, va.end(), 0xEE);
  ASSERT_TRUE(Send({VXD_DATA, 5, 1, A(va.data()), 128, 64}));
  // The video offset of 128 becomes 128 / 2 = 64 in the alpha bank. Byte 64 is the first one
  // written and byte 63 keeps its zero.
  EXPECT_EQ(board().BankAlpha(1)[64], 0xEE);
  EXPECT_EQ(board().BankAlpha(1)[63], 0);
}

}  // namespace
}  // namespace vantor::emu::testing
