// A client built apart from the project, as another vendor's program would
// be: no project header, no environment. It loads the board library and the
// platform's COM layer by absolute path from the folder it is given and
// reports what it sees of the board:
//   "status <vntdll_status> version <vdc_get_version> driver <status> boards <count>"
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Guid {
  std::uint32_t a;
  std::uint16_t b, c;
  std::uint8_t d[8];
};
constexpr Guid kDriverClass = {0x25AB2DEF, 0x1F0D, 0x11D3, {0xB7, 0x1B, 0x00, 0x60, 0x52, 0x06, 0x08, 0x5C}};
constexpr Guid kDriverInterface = {0x25AB2DEE, 0x1F0D, 0x11D3, {0xB7, 0x1B, 0x00, 0x60, 0x52, 0x06, 0x08, 0x5C}};

}  // namespace

// The driver's interface: IUnknown, IDispatch, then its own slots 7-11. Of
// external linkage: the objects come from another library.
struct Driver {
  virtual std::int32_t QueryInterface(const Guid&, void**) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual std::int32_t Slot3() = 0;
  virtual std::int32_t Slot4() = 0;
  virtual std::int32_t Slot5() = 0;
  virtual std::int32_t Slot6() = 0;
  virtual std::int32_t Version(std::int32_t*) = 0;
  virtual std::int32_t Status(std::int32_t*) = 0;
  virtual std::int32_t Description(void**) = 0;
  virtual std::int32_t BoardCount(std::int32_t*) = 0;
};

namespace {

using LongFn = std::int32_t (*)();
using CreateFn = std::int32_t (*)(const Guid&, void*, std::uint32_t, const Guid&, void**);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  void* inter = dlopen((folder + "/VntInter.so").c_str(), RTLD_NOW);
  void* com = dlopen((folder + "/libvantor_com.so").c_str(), RTLD_NOW);
  if (!inter || !com) {
    std::printf("cannot load: %s\n", dlerror());
    return 3;
  }
  auto status = reinterpret_cast<LongFn>(dlsym(inter, "vntdll_status"));
  auto version = reinterpret_cast<LongFn>(dlsym(inter, "vdc_get_version"));
  auto create = reinterpret_cast<CreateFn>(dlsym(com, "CoCreateInstance"));
  if (!status || !version || !create) return 4;
  const std::int32_t s = status();
  const std::int32_t v = version();
  Driver* driver = nullptr;
  std::int32_t driverStatus = -1, boards = -1;
  const std::int32_t hr = create(kDriverClass, nullptr, 1, kDriverInterface, reinterpret_cast<void**>(&driver));
  if (hr == 0 && driver) {
    driver->Status(&driverStatus);
    driver->BoardCount(&boards);
    driver->Release();
  }
  std::printf("status %d version %d driver %d boards %d\n", s, v, driverStatus, boards);
  return 0;
}
