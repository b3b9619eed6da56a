; The Windows installer of Tarvelo, built by makensis from a Windows build
; (packaging/windows/CMakeLists.txt gives the defines):
;   VERSION  the program's version
;   FILES    the folder holding tarvelo.exe, tarvelo-cli.exe and the manuals
;   ICON     the program's icon
;   OUTFILE  the installer to write
; Installs into Program Files\Tarvelo for every user of the machine: the two
; programs and the manuals, a Start menu entry, the .slf file association
; (a double-click opens the archive in Tarvelo) and an uninstaller listed
; among the system's programs. /S installs and uninstalls silently.
; A 64-bit installer for a 64-bit program: it runs where the program runs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "MUI2.nsh"

!define PRODUCT "Tarvelo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo"
!define PROG_ID "Tarvelo.SLFArchive"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

Section "Tarvelo"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${FILES}\tarvelo.exe"
  File "${FILES}\tarvelo-cli.exe"
  File "${FILES}\SLFManual.chm"
  File "${FILES}\SLFManual-en.chm"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tarvelo.exe"

  ; The association, for every user: the file type, its icon and what
  ; opening it does. The archive's path reaches the program as one argument.
  WriteRegStr HKLM "Software\Classes\.slf" "" "${PROG_ID}"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}" "" "SLF archive"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\DefaultIcon" "" "$INSTDIR\tarvelo.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\shell\open\command" "" '"$INSTDIR\tarvelo.exe" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvelo.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; Explorer shows the new association at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\tarvelo.exe"
  Delete "$INSTDIR\tarvelo-cli.exe"
  Delete "$INSTDIR\SLFManual.chm"
  Delete "$INSTDIR\SLFManual-en.chm"
  ; The settings file the program keeps beside itself (the chosen editors).
  Delete "$INSTDIR\tarvelo.ini"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; .slf is left to whichever program took it over since.
  ReadRegStr $0 HKLM "Software\Classes\.slf" ""
  ${If} $0 == "${PROG_ID}"
    DeleteRegKey HKLM "Software\Classes\.slf"
  ${EndIf}
  DeleteRegKey HKLM "Software\Classes\${PROG_ID}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
