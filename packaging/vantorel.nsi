; The Windows installer: installs for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Vantorel, with a Start-menu shortcut, the .VTL association if chosen and
; an uninstaller listed under "Apps". The pages: the licence (read, not agreed to: it asks
; nothing of the player), the components, the folder, the progress and a finish page that offers
; to start the program. /S installs and uninstalls silently.
;
; makensis -DVERSION=1.1 -DVERSION4=1.1.0.0 -DSTAGE=FOLDER -DOUTFILE=SETUP.EXE [-DWITH_WINDOW] vantorel.nsi
;   STAGE holds vantorel-cli.exe (and vantorel.exe with WITH_WINDOW), vantorel-thumbnails.dll,
;   README.txt and LICENSE.txt.

; A 64-bit installer, like the programs it installs (and Wine without its 32-bit part runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Vantorel"
!define PUBLISHER "The Vantorel developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel"
!define CLASSES "Software\Classes"
!define EXTENSION ".VTL"
!define FILE_TYPE "VTL File"
!define FILE_DESCRIPTION "GP2 Gaugewright File"
; Explorer's thumbnails of cockpit files: the handler's class (shell/ThumbnailHandler.h) and the
; shell's name for a thumbnail provider.
!define THUMBNAIL_CLSID "{00a88142-c2bc-4075-a850-9c7ac370b909}"
!define THUMBNAIL_PROVIDER "{e357fccd-a995-4576-b01f-234630154e96}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Vantorel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!define MUI_ICON "${__FILEDIR__}\..\resources\icons\vantorel.ico"
!define MUI_UNICON "${__FILEDIR__}\..\resources\icons\vantorel.ico"
!define MUI_ABORTWARNING
; The description under the list rather than beside it: the list has the page's width, and the
; components' names show whole, without a scroll bar.
!define MUI_COMPONENTSPAGE_SMALLDESC
; The MIT licence grants and asks nothing to be accepted: shown for reading, then Next.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The terms under which ${PRODUCT} is free software."
!define MUI_LICENSEPAGE_TEXT_TOP "Press Page Down to see the rest of the licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Vantorel is free software under this licence. Click Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WITH_WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\vantorel.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "Run Vantorel"
!endif
!insertmacro MUI_PAGE_FINISH
; "Uninstalling from:" does not fit beside the folder with every system font.
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Folder:"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Vantorel" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\vantorel-cli.exe"
!ifdef WITH_WINDOW
  File "${STAGE}\vantorel.exe"
!endif
  File "${STAGE}\vantorel-thumbnails.dll"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The thumbnail handler, for this user: Explorer shows each cockpit's picture as its thumbnail.
  WriteRegStr HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}" "" "Vantorel cockpit thumbnails"
  WriteRegStr HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}\InprocServer32" "" "$INSTDIR\vantorel-thumbnails.dll"
  WriteRegStr HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}\InprocServer32" "ThreadingModel" "Apartment"
  WriteRegStr HKCU "${CLASSES}\${EXTENSION}\ShellEx\${THUMBNAIL_PROVIDER}" "" "${THUMBNAIL_CLSID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED

!ifdef WITH_WINDOW
  ; The shortcut's folder may not be there yet (a profile never logged in, a new Wine prefix whose
  ; folders are still being made): a shortcut into a missing folder is not made, and says nothing.
  CreateDirectory "$SMPROGRAMS"
  CreateShortcut "$SMPROGRAMS\Vantorel.lnk" "$INSTDIR\vantorel.exe" "" "$INSTDIR\vantorel.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vantorel.exe,0"
!else
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vantorel-cli.exe,0"
!endif
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; What "Apps" shows as the size: the installed files, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef WITH_WINDOW
; The same four entries the window's "Associate .VTL with Vantorel" writes, for this user.
Section "Open .VTL files with Vantorel" SecAssociate
  WriteRegStr HKCU "${CLASSES}\${EXTENSION}" "" "${FILE_TYPE}"
  WriteRegStr HKCU "${CLASSES}\${FILE_TYPE}" "" "${FILE_DESCRIPTION}"
  WriteRegStr HKCU "${CLASSES}\${FILE_TYPE}\DefaultIcon" "" "$INSTDIR\vantorel.exe,0"
  WriteRegStr HKCU "${CLASSES}\${FILE_TYPE}\Shell\Open\Command" "" '"$INSTDIR\vantorel.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED
SectionEnd
!endif

Section "Uninstall"
  ; The association goes only when it still opens this copy of the program.
  ReadRegStr $0 HKCU "${CLASSES}\${FILE_TYPE}\Shell\Open\Command" ""
  StrCmp $0 '"$INSTDIR\vantorel.exe" "%1"' 0 keep_association
    DeleteRegKey HKCU "${CLASSES}\${EXTENSION}"
    DeleteRegKey HKCU "${CLASSES}\${FILE_TYPE}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  keep_association:
  ; The thumbnail handler likewise, when it is this copy's; the extension's key goes with it when
  ; nothing else is left in it.
  ReadRegStr $0 HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}\InprocServer32" ""
  StrCmp $0 "$INSTDIR\vantorel-thumbnails.dll" 0 keep_thumbnails
    DeleteRegKey HKCU "${CLASSES}\CLSID\${THUMBNAIL_CLSID}"
    DeleteRegKey HKCU "${CLASSES}\${EXTENSION}\ShellEx\${THUMBNAIL_PROVIDER}"
    DeleteRegKey /ifempty HKCU "${CLASSES}\${EXTENSION}\ShellEx"
    ReadRegStr $1 HKCU "${CLASSES}\${EXTENSION}" ""
    StrCmp $1 "" 0 +2
      DeleteRegKey /ifempty HKCU "${CLASSES}\${EXTENSION}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  keep_thumbnails:

  Delete "$SMPROGRAMS\Vantorel.lnk"
  Delete "$INSTDIR\vantorel.exe"
  Delete "$INSTDIR\vantorel-cli.exe"
  ; Explorer may hold the handler loaded: then it goes at the next start of Windows.
  Delete /REBOOTOK "$INSTDIR\vantorel-thumbnails.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  ; The pictures a running window extracts beside the program.
  RMDir /r "$INSTDIR\temp"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

LangString DESC_Program ${LANG_ENGLISH} "The window program, the command-line program, the thumbnails in Explorer and their documents."
LangString DESC_Associate ${LANG_ENGLISH} "Cockpit files (.VTL) open in Vantorel when you open them in Explorer."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_Program)
!ifdef WITH_WINDOW
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAssociate} $(DESC_Associate)
!endif
!insertmacro MUI_FUNCTION_DESCRIPTION_END
