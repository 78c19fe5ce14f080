/* What a resource script takes from <windows.h> when the host's own C
   preprocessor runs it (RC_INVOKED): window, dialog and edit styles, the
   language ids and the version block's constants, with the values of the
   Win32 headers. */
#ifndef WIN32LAYER_RESOURCE_H
#define WIN32LAYER_RESOURCE_H

#include "win32_dialog_ids.h"

#define WS_MINIMIZEBOX 0x00020000L
#define WS_SYSMENU 0x00080000L
#define WS_CAPTION 0x00C00000L
#define WS_VISIBLE 0x10000000L

#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_SETFOREGROUND 0x0200L
#define DS_CENTER 0x0800L

#define ES_AUTOHSCROLL 0x0080L

#define LANG_JAPANESE 0x11
#define SUBLANG_DEFAULT 0x01

#define VS_VERSION_INFO 1
#define VS_FFI_FILEFLAGSMASK 0x0000003FL
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_APP 0x00000001L
#define VFT2_UNKNOWN 0x00000000L

#endif
