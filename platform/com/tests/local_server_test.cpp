// Class objects of another program: started on first use by its registered
// path, shared by every client, reached only with a proxy registered for the
// interface, and a server that is gone reported as such.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/com/class_keys.h"
#include "platform/com/tests/local_peer_interface.h"
#include "platform/ipc/ipc.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::com::GuidToString;
using vantor::com::detail::DeleteClassTree;
using vantor::com::detail::WriteClassText;

// Fixture that registers the server program and the proxy library but leaves out the link from the
// interface to its proxy. Tests add that link with RegisterProxy, so one of them can first try
// without it.
class LocalServerTest : public vantor::testing::TempRootTest {
 protected:
  LocalServerTest() : TempRootTest("com-local") {}
  void SetUp() override {
    TempRootTest::SetUp();
    const std::string bin = vantor::testing::LibDir();
    ASSERT_TRUE(WriteClassText("CLSID\\" + GuidToString(CLSID_TestLocalPeer) + "\\LocalServer32", nullptr,
                               bin + "/vantor_test_local_peer"));
    ASSERT_TRUE(WriteClassText("CLSID\\" + GuidToString(CLSID_TestLocalPeerProxy) + "\\InprocServer32", nullptr,
                               bin + "/vantor_test_local_peer_proxy.so"));
  }
  void TearDown() override {
    // The server this test started ends when told.
    ITestLocalPeer* p = Create();
    if (p) {
      // The process ends inside this call, so its result says nothing. Release is still needed for
      // the proxy on this side.
      p->Exit();
      p->Release();
    }
    TempRootTest::TearDown();
  }
  void RegisterProxy() {
    // The lookup takes two steps: the interface names a proxy class, and that class's
    // InprocServer32, written in SetUp, names the library.
    ASSERT_TRUE(WriteClassText("Interface\\" + GuidToString(IID_ITestLocalPeer) + "\\ProxyStubClsid32", nullptr,
                               GuidToString(CLSID_TestLocalPeerProxy)));
  }
  // Gives null on failure; the reason is available only through result.
  static ITestLocalPeer* Create(HRESULT* result = nullptr) {
    ITestLocalPeer* p = nullptr;
    const HRESULT hr =
        CoCreateInstance(CLSID_TestLocalPeer, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestLocalPeer, reinterpret_cast<void**>(&p));
    if (result) *result = hr;
    return SUCCEEDED(hr) ? p : nullptr;
  }
  // The server appends its first argument as one line at each start, so the number of lines is the
  // number of starts.
  std::string Starts() { return vantor::testing::ReadText(Root() + "/peer-starts"); }
};

TEST_F(LocalServerTest, ClientsShareOneServerStartedOnce) {
  RegisterProxy();
  std::vector<std::future<ITestLocalPeer*>> clients;
  // Sized before the threads start, so that each can write its own element without the vector
  // moving.
  std::vector<HRESULT> results(4, S_OK);
  for (int i = 0; i < 4; ++i)
    clients.push_back(std::async(std::launch::async, [&results, i] { return Create(&results[i]); }));
  std::vector<ITestLocalPeer*> peers;
  for (auto& c : clients) peers.push_back(c.get());
  for (int i = 0; i < 4; ++i) ASSERT_NE(peers[i], nullptr) << std::hex << results[i];
  // One line although four threads asked at once: the racing creations must agree on a single
  // start.
  EXPECT_EQ(Starts(), "-Embedding\n");

  ASSERT_EQ(peers[0]->Store(4711), S_OK);
  // Stored through one proxy and read through another, which shows that both reach the same object
  // in the server.
  EXPECT_EQ(peers[3]->Check(4711), S_OK);
  EXPECT_EQ(peers[3]->Check(4712), S_FALSE);
  // 1 + 10 * 2 + 100 * 3 = 321; reversed arguments would give 123.
  EXPECT_EQ(peers[1]->Sum(1, 2, 3), 321);  // the arguments keep their order
  EXPECT_EQ(peers[1]->Sum(-1, 0, 0), -1);  // a failure code comes back as it is
  IUnknown* unknown = nullptr;
  ASSERT_EQ(peers[2]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  void* other = nullptr;
  // The object itself answers for IClassFactory, but no proxy is registered here for that
  // interface, so it cannot be handed to the client.
  EXPECT_EQ(peers[2]->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  for (auto* p : peers) p->Release();

  ITestLocalPeer* again = Create();
  ASSERT_NE(again, nullptr);
  // The server outlives its clients' last references: the value is still there and no second start
  // is noted.
  EXPECT_EQ(again->Check(4711), S_OK);
  again->Release();
  EXPECT_EQ(Starts(), "-Embedding\n");
}

TEST_F(LocalServerTest, WithoutAProxyTheInterfaceCannotTravel) {
  HRESULT hr = S_OK;
  EXPECT_EQ(Create(&hr), nullptr);
  EXPECT_EQ(hr, E_NOINTERFACE);
  RegisterProxy();
  // The earlier refusal must not be remembered: registering the proxy is enough for the next
  // creation.
  ITestLocalPeer* p = Create(&hr);
  ASSERT_NE(p, nullptr) << std::hex << hr;
  p->Release();
}

TEST_F(LocalServerTest, ServerThatEndedIsDisconnected) {
  RegisterProxy();
  ITestLocalPeer* p = Create();
  ASSERT_NE(p, nullptr);
  // A second proxy, to show that a client that did not make the Exit call also learns of the end.
  ITestLocalPeer* q = Create();
  ASSERT_NE(q, nullptr);
  p->Exit();  // no answer: the server is gone
  // Until the machine has noticed, the server only does not answer.
  HRESULT hr = S_OK;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    hr = q->Check(0);
    ASSERT_TRUE(hr == RPC_E_DISCONNECTED || hr == RPC_S_SERVER_UNAVAILABLE_HR) << std::hex << hr;
  } while (hr != RPC_E_DISCONNECTED && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(hr, RPC_E_DISCONNECTED);
  p->Release();
  q->Release();
}

TEST_F(LocalServerTest, ObjectsOfAClientThatEndedAreReleased) {
  RegisterProxy();
  ITestLocalPeer* p = Create();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(vantor::com::LocalObjectsHeld(CLSID_TestLocalPeer), 1L);
  // Another program takes an object, uses it and dies holding it.
  const auto run = vantor::testing::RunProgram(vantor::testing::LibDir() + "/vantor_test_local_peer", {"client"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The client stored 77 and ended without a Release, so seeing 77 here proves that it used this
  // same server.
  EXPECT_EQ(p->Check(77), S_OK);
  std::optional<long> held;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // the bound only ends a hang
  // The client's end is noticed some time after it happens, so the count is polled until only p's
  // object is left.
  while ((held = vantor::com::LocalObjectsHeld(CLSID_TestLocalPeer)) != 1L && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(held, 1L) << "the ended client's object is released; ours stays";
  p->Release();
  EXPECT_EQ(vantor::com::LocalObjectsHeld(CLSID_TestLocalPeer), 0L);
}

TEST_F(LocalServerTest, ServerOfAnotherUserIsNotReached) {
  RegisterProxy();
  ITestLocalPeer* p = Create();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->Store(5), S_OK);
  // Makes this process expect a user id that the server does not have. It is put back before
  // anything can return from the test, because the later Check and TearDown need the server again.
  vantor::ipc::testing::SetTrustedUid(static_cast<long>(::getuid()) + 1);
  const HRESULT refused = p->Check(5);
  vantor::ipc::testing::SetTrustedUid(static_cast<long>(::getuid()));
  EXPECT_TRUE(refused == RPC_E_DISCONNECTED || refused == RPC_S_SERVER_UNAVAILABLE_HR) << std::hex << refused;
  EXPECT_EQ(p->Check(5), S_OK);
  p->Release();
}

TEST_F(LocalServerTest, OnlyAnAbsoluteProgramIsStarted) {
  RegisterProxy();
  // Replaces the absolute path from SetUp with a bare name. TearDown's Create fails for the same
  // reason, so no server is started there either.
  ASSERT_TRUE(WriteClassText("CLSID\\" + GuidToString(CLSID_TestLocalPeer) + "\\LocalServer32", nullptr,
                             "vantor_test_local_peer"));
  HRESULT hr = S_OK;
  EXPECT_EQ(Create(&hr), nullptr);
  EXPECT_EQ(hr, CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(Starts(), "");
}

}  // namespace
