// VntPlayServer.so: the in-process server's exports, its class table and the
// registration of the VNTPLAYSERVERLib type library. A class joins the server
// with one row in gClasses (and its interfaces in gInterfaces).
#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/media/audio_settings.h"
#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/module/module_settings.h"
#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/module/play_server.h"
#include "VntPlayServer/pictures/image_file_converter.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/titles/title_objects.h"
#include "platform/win/module.h"

// Gives an export its unmangled C name, so that it can be looked up by that name, and default
// visibility, so that it stays exported even when the library is built with hidden symbols.
#define VNTPLAYSERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vantor::com::ClassEntry;
using namespace vnt::pictures;

// clsid, description, ProgID, version-independent ProgID, threading model,
// creator (null: registered but made only by other objects), aggregatable,
// type library, "Programmable".
const ClassEntry gClasses[] = {
    {&CLSID_VntPlayYCrCbImage, "VntPlayYCrCbImage Class", "VntPlayServer.VntPlayYCrCbImage.1",
     "VntPlayServer.VntPlayYCrCbImage", "Free", &CreateYCrCbImage, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlayJPEGImage, "VntPlayJPEGImage Class", "VntPlayServer.VntPlayJPEGImage.1",
     "VntPlayServer.VntPlayJPEGImage", "Free", &CreateJPEGImage, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlayMovie, "VntPlayMovie Class", "VntPlayServer.VntPlayMovie.1", "VntPlayServer.VntPlayMovie", "Free",
     &vps::CreateVntPlayMovie, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlayServer, "VntPlayServer Class", "VntPlayServer.VntPlayServer.1", "VntPlayServer.VntPlayServer",
     "Free", &vnt::playserver::CreatePlayServer, false, &LIBID_VNTPLAYSERVERLib, true},
    // Made only by the server (SuperClip; the timeline factories; SuperClipPlayer and MoviePlayer).
    {&CLSID_VntPlaySuperClip, "VntPlaySuperClip Class", "VntPlayServer.VntPlaySuperClip.1",
     "VntPlayServer.VntPlaySuperClip", "Free", nullptr, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlayTimeline, "VntPlayTimeline Class", "VntPlayServer.VntPlayTimeline.1",
     "VntPlayServer.VntPlayTimeline", "Free", nullptr, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlaySuperClipPlayer, "VntPlaySuperClipPlayer Class", "VntPlayServer.VntPlaySuperClipPlayer.1",
     "VntPlayServer.VntPlaySuperClipPlayer", "Free", nullptr, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlayTitleImage, "VntPlayTitleImage Class", "VntPlayServer.VntPlayTitleImage.1",
     "VntPlayServer.VntPlayTitleImage", "Free", &CreateTitleImage, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlayTitleImageReference, "VntPlayTitleImageReference Class",
     "VntPlayServer.VntPlayTitleImageReference.1", "VntPlayServer.VntPlayTitleImageReference", "Free",
     &CreateTitleImageReference, true, &LIBID_VNTPLAYSERVERLib, true},
    // Made only by the server (TitleMove and TitleFromSPT, SlideShow, SimpleTitlePlayer).
    {&CLSID_VntPlayTitleMove, "VntPlayTitleMove Class", "VntPlayServer.VntPlayTitleMove.1",
     "VntPlayServer.VntPlayTitleMove", "Free", nullptr, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlaySlideShow, "VntPlaySlideShow Class", "VntPlayServer.VntPlaySlideShow.1",
     "VntPlayServer.VntPlaySlideShow", "Free", nullptr, true, &LIBID_VNTPLAYSERVERLib, true},
    {&CLSID_VntPlaySimpleTitlePlayer, "VntPlaySimpleTitlePlayer Class", "VntPlayServer.VntPlaySimpleTitlePlayer.1",
     "VntPlayServer.VntPlaySimpleTitlePlayer", "Free", nullptr, true, &LIBID_VNTPLAYSERVERLib, true},
    // The image-file converter the picture classes read BMP and Targa files through.
    {&CLSID_ImageFileConverter, "ImageFileConverter Class", "VntPlayServer.ImageFileConverter.1",
     "VntPlayServer.ImageFileConverter", "Free", &CreateImageFileConverter, false, nullptr, false},
};

// Interface names registered together with the type library. Registering and unregistering pass
// this same table, so a new row is covered by both. It has no part in what an object answers to
// QueryInterface: the movie class answers IVntPlayProblem from its own FindInterface, with no row
// here.
const vantor::com::InterfaceEntry gInterfaces[] = {
    {&IID_IVntPlayYCrCbImage, "IVntPlayYCrCbImage"},
    {&IID_IVntPlayYCrCbImageOld, "IVntPlayYCrCbImageOld"},
    {&IID_IVntPlayYCrCbImageData, "IVntPlayYCrCbImageData"},
    {&IID_IVntPlayJPEGImage, "IVntPlayJPEGImage"},
    {&IID_IVntPlayJPEGImageData, "IVntPlayJPEGImageData"},
    {&IID_IVntPlayMovie, "IVntPlayMovie"},
    {&IID_IVntPlayMovieData, "IVntPlayMovieData"},
    {&IID_IVntPlaySuperClip, "IVntPlaySuperClip"},
    {&IID_IVntPlaySuperClipOld, "IVntPlaySuperClipOld"},
    {&IID_IVntPlayTitleImage, "IVntPlayTitleImage"},
    {&IID_IVntPlayTitleImageData, "IVntPlayTitleImageData"},
    {&IID_IVntPlayTitleImageReference, "IVntPlayTitleImageReference"},
    {&IID_IVntPlayTimeline, "IVntPlayTimeline"},
    {&IID_IVntPlayTimelineOld, "IVntPlayTimelineOld"},
    {&IID_IVntPlayTimelineData, "IVntPlayTimelineData"},
    {&IID_IVntPlaySuperClipPlayer, "IVntPlaySuperClipPlayer"},
    {&IID_IVntPlaySuperClipPlayerOld, "IVntPlaySuperClipPlayerOld"},
    {&IID_IVntPlayServer, "IVntPlayServer"},
    {&IID_IVntPlayServerOld, "IVntPlayServerOld"},
    {&IID_IVntPlayServerData, "IVntPlayServerData"},
    {&IID_IVntPlayTitleMove, "IVntPlayTitleMove"},
    {&IID_IVntPlaySlideShow, "IVntPlaySlideShow"},
    {&IID_IVntPlaySimpleTitlePlayer, "IVntPlaySimpleTitlePlayer"},
};

// The class rows above name this same library GUID, except the image-file converter's, which names
// no library.
const vantor::com::TypeLibEntry gTypeLib = {&LIBID_VNTPLAYSERVERLib, "1.1", "VntPlayServer 1.1 Type Library"};

// Works only on process attach and detach; other reasons fall through to TRUE. Nothing here turns
// a failed settings read into a failed load, so missing registry keys do not keep the library from
// loading.
BOOL VntPlayServerDllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The handle is recorded first, so that whatever runs after it finds the module already set
    // up.
    vnt::playserver::Module().SetInstance(module);
    vps::LoadAudioSettings();
    // Must run before a movie is opened: until then the DV list is empty and IsDvFourCC answers
    // false for every code, even for the default one.
    vnt::playserver::LoadModuleSettings();
    // Passes the title creators to the server as function pointers. Title moves, slide shows and
    // simple title players have a null creator in gClasses, so the class table offers no way to
    // make them. The four are matched by position, so their order must be kept.
    vnt::playserver::SetTitleMakers({&vnt::titles::CreateTitleMove, &vnt::titles::CreateSlideShow,
                                     &vnt::titles::CreateTitleFromSpt, &vnt::titles::CreateSimpleTitlePlayer});
  } else if (reason == DLL_PROCESS_DETACH) {
    // Only the audio settings are written back. The page limit and the DV list are read from keys
    // opened for reading and are never saved.
    vps::SaveAudioSettings();
  }
  return TRUE;
}

}  // namespace

VANTOR_DLL_MAIN(VntPlayServerDllMain)

VNTPLAYSERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // Hands out a class object, not an instance: for CLSID_VntPlayMovie, a movie comes into being
  // only when that class object's creator, vps::CreateVntPlayMovie, is called.
  return vnt::playserver::Module().GetClassObject(gClasses, clsid, riid, ppv);
}

// Each ObjectRoot holds a module lock for its whole life, so one living play-server object is
// enough to keep the library loaded.
VNTPLAYSERVER_EXPORT HRESULT DllCanUnloadNow() { return vnt::playserver::Module().CanUnloadNow(); }

VNTPLAYSERVER_EXPORT HRESULT DllRegisterServer() {
  // Classes go first, and a failure there ends the call before the type library is touched. A
  // failure of the second step is returned with the classes already registered.
  const HRESULT hr = vnt::playserver::Module().RegisterServer(gClasses);
  return FAILED(hr) ? hr : vnt::playserver::Module().RegisterTypeLibrary(gTypeLib, gInterfaces);
}

VNTPLAYSERVER_EXPORT HRESULT DllUnregisterServer() {
  // Undoes registration in reverse order. This result is dropped on purpose of order: the classes
  // are removed even when the type library was not registered, and their result is the one
  // returned.
  vnt::playserver::Module().UnregisterTypeLibrary(gTypeLib, gInterfaces);
  return vnt::playserver::Module().UnregisterServer(gClasses);
}
