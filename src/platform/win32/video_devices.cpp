// Cameras on Windows are opened by FFmpeg's own "dshow" input, by friendly
// name; the list of those names comes from DirectShow's video input device
// category.
#include "platform/video_devices.h"

#include <windows.h>
#include <dshow.h>

#include "platform/win32/utf16.h"

namespace quorvane::platform {

namespace {

template <typename T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

}  // namespace

std::vector<VideoDevice> ListVideoDevices() {
  std::vector<VideoDevice> devices;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    ComRef<ICreateDevEnum> devenum;
    ComRef<IEnumMoniker> monikers;
    if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   reinterpret_cast<void**>(&devenum))) &&
        devenum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK) {
      for (;;) {
        ComRef<IMoniker> moniker;
        if (monikers->Next(1, &moniker, nullptr) != S_OK) break;
        ComRef<IPropertyBag> bag;
        if (FAILED(
                moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
          continue;
        }
        VARIANT name;
        VariantInit(&name);
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
          const std::string text = WideToUtf8(name.bstrVal);
          // FFmpeg's dshow input opens a camera by this name.
          devices.push_back(VideoDevice{text, text});
        }
        VariantClear(&name);
      }
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return devices;
}

}  // namespace quorvane::platform
