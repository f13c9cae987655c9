// Explorer's thumbnails of cockpit files (Windows): the handler in vantorel-thumbnails.dll, a COM
// class of its own, registered for the user beside the association. Explorer finds it through
//
//   CLSID\{00a88142-...}                                   Vantorel cockpit thumbnails
//   CLSID\{00a88142-...}\InprocServer32                    <folder>\vantorel-thumbnails.dll
//                                    ThreadingModel        Apartment
//   .VTL\ShellEx\{e357fccd-a995-4576-b01f-234630154e96}    {00a88142-...}
//
// where the last key's name is the shell's thumbnail provider interface. The installer writes the
// same keys (packaging/vantorel.nsi).
#pragma once

namespace vantorel {

inline constexpr const char* kThumbnailHandlerClsid = "{00a88142-c2bc-4075-a850-9c7ac370b909}";
inline constexpr const char* kThumbnailHandlerName = "Vantorel cockpit thumbnails";
inline constexpr const char* kThumbnailProviderShellEx = "{e357fccd-a995-4576-b01f-234630154e96}";
// The handler's file, beside the programs.
inline constexpr const char* kThumbnailHandlerFile = "vantorel-thumbnails.dll";

}  // namespace vantorel
