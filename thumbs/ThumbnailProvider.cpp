// vantorel-thumbnails.dll: Explorer's thumbnails of cockpit files. Explorer creates the handler
// through COM (the keys in shell/ThumbnailHandler.h), hands it the file as a stream and asks for
// a bitmap of cx pixels; the picture is the one `vantorel-cli thumbnail` makes at that size.
#include <windows.h>
// After windows.h, whose definitions they use.
#include <propsys.h>
#include <thumbcache.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "commands/CockpitThumbnail.h"
#include "shell/ThumbnailHandler.h"

namespace vantorel {
namespace {

// Objects alive and locks held: the DLL may be unloaded when both are 0.
std::atomic<long> gObjects{0};
std::atomic<long> gLocks{0};

CLSID HandlerClsid() {
  CLSID clsid{};
  wchar_t text[64] = {};
  for (size_t i = 0; kThumbnailHandlerClsid[i] != '\0' && i + 1 < std::size(text); ++i)
    text[i] = static_cast<wchar_t>(kThumbnailHandlerClsid[i]);
  CLSIDFromString(text, &clsid);
  return clsid;
}

// The bytes a cockpit file uses, from the stream's current position.
std::vector<uint8_t> ReadUsedBytes(IStream* stream) {
  std::vector<uint8_t> bytes(kUsedFileBytes);
  size_t filled = 0;
  while (filled < bytes.size()) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes.data() + filled, static_cast<ULONG>(bytes.size() - filled), &read);
    if (FAILED(hr) || read == 0) break;
    filled += read;
  }
  bytes.resize(filled);
  return bytes;
}

// A 32-bit top-down bitmap of the picture, every pixel opaque.
HBITMAP MakeBitmap(const Picture24& picture) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.Width();
  info.bmiHeader.biHeight = -picture.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* in = picture.Row(y);  // blue, green, red
    for (int32_t x = 0; x < picture.Width(); ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  }
  return bitmap;
}

class ThumbnailProvider final : public IThumbnailProvider, public IInitializeWithStream {
 public:
  ThumbnailProvider() { ++gObjects; }
  ~ThumbnailProvider() {
    if (stream_ != nullptr) stream_->Release();
    --gObjects;
  }

  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IThumbnailProvider))) {
      *object = static_cast<IThumbnailProvider*>(this);
    } else if (IsEqualIID(riid, __uuidof(IInitializeWithStream))) {
      *object = static_cast<IInitializeWithStream*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  IFACEMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
  IFACEMETHODIMP_(ULONG) Release() override {
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // The file, as Explorer opens it; kept until the handler goes.
  IFACEMETHODIMP Initialize(IStream* stream, DWORD) override {
    if (stream == nullptr) return E_INVALIDARG;
    if (stream_ != nullptr) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    stream_ = stream;
    stream_->AddRef();
    return S_OK;
  }

  IFACEMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
    if (bitmap == nullptr) return E_POINTER;
    *bitmap = nullptr;
    if (stream_ == nullptr) return E_UNEXPECTED;
    if (cx == 0 || cx > 65536) return E_INVALIDARG;
    try {
      const Result<Picture24> thumbnail =
          MakeCockpitThumbnail(ReadUsedBytes(stream_), static_cast<int32_t>(cx), "the cockpit file");
      if (!thumbnail) return E_FAIL;
      *bitmap = MakeBitmap(*thumbnail);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    if (*bitmap == nullptr) return E_OUTOFMEMORY;
    if (alpha != nullptr) *alpha = WTSAT_RGB;
    return S_OK;
  }

 private:
  std::atomic<long> refs_{1};
  IStream* stream_ = nullptr;
};

class ClassFactory final : public IClassFactory {
 public:
  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One factory for the life of the DLL: its references do not count.
  IFACEMETHODIMP_(ULONG) AddRef() override { return 2; }
  IFACEMETHODIMP_(ULONG) Release() override { return 1; }

  IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* provider = new (std::nothrow) ThumbnailProvider();
    if (provider == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = provider->QueryInterface(riid, object);
    provider->Release();
    return hr;
  }
  IFACEMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      ++gLocks;
    } else {
      --gLocks;
    }
    return S_OK;
  }
};

ClassFactory gFactory;

}  // namespace
}  // namespace vantorel

// The DLL's two exports (thumbs/vantorel-thumbnails.def): no registration of its own, the
// installer and "Associate" write its keys.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, vantorel::HandlerClsid())) return CLASS_E_CLASSNOTAVAILABLE;
  return vantorel::gFactory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() { return vantorel::gObjects == 0 && vantorel::gLocks == 0 ? S_OK : S_FALSE; }
