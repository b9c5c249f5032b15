; The KxNetDisk installer: the plug-in, the messenger library it links against and the
; messenger stand-in, registered as regsvr32 would register the plug-in.
; makensis -DVERSION=X.Y.Z -DBINDIR=DIR -DOUTFILE=FILE KxNetDisk.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!ifndef VERSION | BINDIR | OUTFILE
  !error "VERSION, BINDIR and OUTFILE are given with -D"
!endif

!define PRODUCT "KxNetDisk"
!define REGKEY "Software\${PRODUCT}"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Exit codes besides NSIS's own (1 cancelled, 2 aborted).
!define EXIT_NEWER_INSTALLED 3
!define EXIT_NOT_REGISTERED 4

!include LogicLib.nsh
!include WordFunc.nsh
!include FileFunc.nsh
!include Sections.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${REGKEY}" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PRODUCT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage components
UninstPage instfiles

; $R9: the text. A box, or in silent mode a line on the standard error when there is one.
Function Complain
  ${If} ${Silent}
    System::Call 'kernel32::GetStdHandle(i -12) p .r9'
    ${If} $9 != 0
    ${AndIf} $9 != -1
      FileWrite $9 "${PRODUCT} setup: $R9$\r$\n"
    ${EndIf}
  ${Else}
    MessageBox MB_ICONSTOP|MB_OK "$R9"
  ${EndIf}
FunctionEnd

Function .onInit
  ; An installed newer version is left alone; the same or an older one is replaced, its users'
  ; data kept.
  ReadRegStr $0 HKLM "${UNINSTKEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 == 1
      StrCpy $R9 "${PRODUCT} $0 is installed, which is newer than this setup (${VERSION}); nothing was changed."
      Call Complain
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; Velkit.dll first: KxNetDisk.dll imports from it when it is loaded to register.
  File "${BINDIR}/Velkit.dll"
  File "${BINDIR}/KxNetDisk.dll"
  File "${BINDIR}/kxhost.exe"
  ClearErrors
  RegDLL "$INSTDIR\KxNetDisk.dll"
  ${If} ${Errors}
    StrCpy $R9 "KxNetDisk.dll could not be registered (its DllRegisterServer failed)."
    Call Complain
    SetErrorLevel ${EXIT_NOT_REGISTERED}
    Quit
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${REGKEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${REGKEY}" "Version" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\KxNetDisk.dll,0"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
  ; The program files only; the users' folders beside them are theirs.
  ${GetSize} "$INSTDIR" "/M=*.* /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" $0
SectionEnd

Section "un.${PRODUCT}" UnSecMain
  SectionIn RO
  ClearErrors
  UnRegDLL "$INSTDIR\KxNetDisk.dll"
  ${If} ${Errors}
    DetailPrint "KxNetDisk.dll did not unregister itself; its files are removed anyway."
  ${EndIf}
  Delete "$INSTDIR\KxNetDisk.dll"
  Delete "$INSTDIR\Velkit.dll"
  Delete "$INSTDIR\kxhost.exe"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKLM "${UNINSTKEY}"
  DeleteRegKey HKLM "${REGKEY}"
SectionEnd

; The plug-in keeps each user's disk cache and unfinished downloads in a folder named by the
; user number beside it. Only such folders go: the install folder may hold other things.
Section /o "un.The users' data (each user's disk cache and unfinished downloads)" UnSecData
  FindFirst $0 $1 "$INSTDIR\*"
  ${DoWhile} $1 != ""
    IntOp $2 $1 + 0
    ${If} $2 == $1
    ${AndIf} ${FileExists} "$INSTDIR\$1\*.*"
      RMDir /r "$INSTDIR\$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
SectionEnd

Section "-un.Folder"
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ; /REMOVEDATA removes the users' data in silent mode too.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecData}
  ${EndIf}
FunctionEnd
