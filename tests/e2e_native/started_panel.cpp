/* The panel with 通信開始 pressed as soon as it is shown, for a display
   where no test can press it (a headless Wayland compositor takes no
   faked input): the panel's dialog, dialog procedure and message loop,
   and the status text, in the ANSI code page, on standard output. */
#include <stdio.h>
#include <windows.h>

#include "main_dlg_proc.h"
#include "resource.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand)
{
    (void)previous;
    (void)commandLine;
    (void)showCommand;
    HWND panel = CreateDialogParamA(instance, "DIALOG1", NULL, MainDlgProc, 0);
    if (panel == NULL)
        return 2;
    ShowWindow(panel, SW_SHOWNORMAL);
    MainDlgProc(panel, WM_COMMAND, MAKEWPARAM(IDC_START, 0 /* BN_CLICKED */), 0);
    char status[256] = "";
    SendDlgItemMessageA(panel, IDC_STATUS, WM_GETTEXT, sizeof status, reinterpret_cast<LPARAM>(status));
    printf("%s\n", status);
    fflush(stdout);

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    DestroyWindow(panel);
    return (int)msg.wParam;
}
