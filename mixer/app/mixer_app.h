// The Zumdex application: its start from the command line (registration,
// the local server VntMix with its single VantorMixer object, a state name),
// the panel as its main window, and the loop that serves window messages and
// the calls of other programs on one thread.
#pragma once

#include <memory>
#include <string>

#include "mixer/panel/vntmix_dlg.h"
#include "mixer/proxy/ivantormixer.h"

namespace vantor::mixer {

// The program's main window: the panel, made on first use.
CVntMixDlg* GetPanel();
// Forgets the main window (the panel object was deleted with its window).
void ForgetPanel();
// The program's registry root below HKEY_CURRENT_USER.
std::string ProgramRegistryRoot();

// The one mixer object of the program. It locks the application while
// clients hold it instead of counting references.
class CVantorMixer final : public IVantorMixer {
 public:
  CVantorMixer();
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Show() override;
  STDMETHODIMP MoveTo(LONG x, LONG y) override;
  STDMETHODIMP ApplyState(LONG state) override;
  STDMETHODIMP RevertState() override;
  STDMETHODIMP Hide() override;
  STDMETHODIMP SelectWaveDevice(LONG waveDevice, LONG direction) override;
  STDMETHODIMP IsMixerReady() override;

  CVntMixDlg* panel = nullptr;
};

// The class object: hands out the single mixer object.
class CVantorMixerFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

  CVantorMixer& Object();

 private:
  std::unique_ptr<CVantorMixer> object_;
};

// The application: its start from the command line, its message loop and
// its end. The ATL-started flag says whether COM is up and the class object
// may be registered.
class CMixerApp {
 public:
  // False when the program ends at once (registration, a state name given,
  // no mixer, or COM not available).
  bool InitInstance(int argc, char** argv);
  int Run();
  // Revokes the class object, deletes the panel, ends COM; the exit code.
  int ExitInstance();

 private:
  void StopAtl();

  bool atlStarted_ = false;
  DWORD cookie_ = 0;
  int exitCode_ = 0;
};

// The whole program; returns its exit code.
int RunMixerApp(int argc, char** argv);

}  // namespace vantor::mixer
