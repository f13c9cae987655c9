// Explorer's thumbnail handler (vantorel-thumbnails.dll), as Explorer uses it: registered for the
// user by vantorel-cli associate from a folder holding the programs and the DLL, created through
// COM, handed a cockpit file as a stream and asked for a bitmap, which must hold the pixels of
// vantorel-cli thumbnail at that size. Built for Windows only.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose definitions they use.
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

#include "TestFiles.h"
#include "cockpit/CockpitFile.h"
#include "picture/files/PictureFiles.h"
#include "platform/Utf8Path.h"
#include "shell/ThumbnailHandler.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::filesystem::path kExamples = std::filesystem::path(VANTOREL_SOURCE_DIR) / "examples";

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
std::wstring UserClass(const std::wstring& key) { return L"Software\\Classes\\" + key; }
const std::wstring kClsidKey = L"CLSID\\" + Wide(kThumbnailHandlerClsid);
const std::wstring kShellExKey = L".VTL\\ShellEx\\" + Wide(kThumbnailProviderShellEx);

// A string value of a key under HKEY_CURRENT_USER ("" for the default value).
std::optional<std::wstring> StringValue(const std::wstring& key, const wchar_t* name) {
  wchar_t data[1024] = {};
  DWORD size = sizeof(data) - sizeof(wchar_t), type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, &type, data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(data);
}

bool KeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// COM for this thread, as Explorer's thumbnail threads have it: a single-threaded apartment.
struct ComApartment {
  ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComApartment() { CoUninitialize(); }
};

// What GetThumbnail gave: its result, and the bitmap's pixels as a 24-bit picture (blue, green,
// red), with its facts.
struct Thumbnail {
  HRESULT result = E_FAIL;
  bool topDown32 = false;
  bool opaque = true;
  Picture24 picture;
};

Thumbnail AskFor(IThumbnailProvider* provider, const Bytes& file, UINT cx) {
  Thumbnail got;
  IStream* stream = SHCreateMemStream(file.data(), static_cast<UINT>(file.size()));
  IInitializeWithStream* init = nullptr;
  if (stream == nullptr ||
      FAILED(provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&init)))) {
    ADD_FAILURE() << "no stream or no IInitializeWithStream";
    return got;
  }
  EXPECT_EQ(init->Initialize(stream, STGM_READ), S_OK);
  init->Release();
  stream->Release();
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  got.result = provider->GetThumbnail(cx, &bitmap, &alpha);
  if (FAILED(got.result)) {
    EXPECT_EQ(bitmap, nullptr);
    return got;
  }
  DIBSECTION section{};
  EXPECT_EQ(GetObjectW(bitmap, sizeof(section), &section), static_cast<int>(sizeof(section)));
  const int32_t width = section.dsBm.bmWidth, height = section.dsBm.bmHeight;
  // Top-down: the rows in memory are those GDI gives for a top-down request (the header GetObject
  // shows does not keep the sign of the height everywhere).
  if (section.dsBmih.biBitCount == 32 && section.dsBm.bmBits != nullptr && section.dsBm.bmWidthBytes == width * 4) {
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = width;
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> rows(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    HDC screen = GetDC(nullptr);
    const int copied = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), rows.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    got.topDown32 = copied == height && std::memcmp(rows.data(), section.dsBm.bmBits, rows.size()) == 0;
  }
  got.picture.Resize(width, height);
  if (got.topDown32) {
    const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* in = bits + static_cast<size_t>(y) * section.dsBm.bmWidthBytes;
      uint8_t* out = got.picture.Row(y);
      for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        got.opaque = got.opaque && in[3] == 255;
      }
    }
  }
  EXPECT_EQ(alpha, WTSAT_RGB);
  DeleteObject(bitmap);
  return got;
}

// A new handler: through COM, by the keys "Associate" wrote (Explorer's way), or, where this
// system's COM does not read the user's classes, through the DLL's own export (`module`, loaded
// on the first such call).
IThumbnailProvider* CreateHandler(const CLSID& clsid, const std::filesystem::path& dll, HMODULE& module) {
  IThumbnailProvider* provider = nullptr;
  if (module == nullptr) {
    const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IThumbnailProvider),
                                             reinterpret_cast<void**>(&provider));
    if (SUCCEEDED(created)) return provider;
    std::cout << "CoCreateInstance gives 0x" << std::hex << created << std::dec << ": through DllGetClassObject\n";
    module = LoadLibraryW(dll.c_str());
    if (module == nullptr) return nullptr;
  }
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  const auto get =
      reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  if (get == nullptr || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
  factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider));
  factory->Release();
  return provider;
}

TEST(WindowsThumbnails, ExplorersHandlerShowsWhatTheCliMakes) {
  test::RegistryLock lock;
  if (KeyExists(UserClass(L".VTL")) || KeyExists(UserClass(L"VTL File")) || KeyExists(UserClass(kClsidKey))) {
    GTEST_SKIP() << "this machine has a .VTL association or the handler of its own";
  }
  // The programs and the handler in one folder, as the installer leaves them.
  TempDir dir;
  const std::filesystem::path folder = dir / "Programs";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(PathFromUtf8(VANTOREL_CLI), folder / "vantorel-cli.exe");
  const std::filesystem::path dll = folder / kThumbnailHandlerFile;
  std::filesystem::copy_file(PathFromUtf8(VANTOREL_THUMBNAIL_DLL), dll);
  WriteFile(folder / "vantorel.exe", std::string("MZ"));
  test::CliResult r = test::RunProgram(folder / "vantorel-cli.exe", {"associate"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(StringValue(UserClass(kClsidKey + L"\\InprocServer32"), nullptr), dll.wstring());
  EXPECT_EQ(StringValue(UserClass(kClsidKey + L"\\InprocServer32"), L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(StringValue(UserClass(kShellExKey), nullptr), Wide(kThumbnailHandlerClsid));

  {
    ComApartment com;
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(Wide(kThumbnailHandlerClsid).c_str(), &clsid), S_OK);
    HMODULE module = nullptr;
    for (const char* name : {"svga-sample.vtl", "vga-sample.vtl"}) {
      for (UINT cx : {96u, 256u}) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(cx));
        // A fresh handler for each file, as Explorer makes one.
        IThumbnailProvider* handler = CreateHandler(clsid, dll, module);
        ASSERT_NE(handler, nullptr);
        const Thumbnail got = AskFor(handler, ReadFile(kExamples / name), cx);
        handler->Release();
        ASSERT_EQ(got.result, S_OK);
        EXPECT_TRUE(got.topDown32);
        EXPECT_TRUE(got.opaque);
        const std::filesystem::path png = dir / "cli.png";
        r = test::RunProgram(folder / "vantorel-cli.exe",
                             {"thumbnail", PathToUtf8(kExamples / name), PathToUtf8(png), std::to_string(cx)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(got.picture == DecodeImage(ReadFile(png), ImageFormat::kPng, "cli.png"));
      }
    }
    // A file that does not load gives no bitmap.
    IThumbnailProvider* handler = CreateHandler(clsid, dll, module);
    ASSERT_NE(handler, nullptr);
    Bytes illegal = ReadFile(kExamples / "svga-sample.vtl");
    illegal[kCockpitTypeOffset] = 9;
    EXPECT_TRUE(FAILED(AskFor(handler, illegal, 128).result));
    handler->Release();
    CoFreeUnusedLibraries();
    if (module != nullptr) FreeLibrary(module);
  }

  r = test::RunProgram(folder / "vantorel-cli.exe", {"unassociate"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(KeyExists(UserClass(kClsidKey)));
  EXPECT_FALSE(KeyExists(UserClass(L".VTL")));
}

}  // namespace
}  // namespace vantorel
#endif
