"""Drives the serial test panel, native or under Wine, for the tests and
for the run command (python3 -m panel_harness; see __main__.py).

One name for each idea:
  template     CONTROL_IDS (resource.h by name), PanelTemplate.load(res)
               and .centre(id, client): where a control is
  display      PrivateDisplay: Xvfb -noreset, start_window_manager();
               XDisplay (any X display): find_window(title), click_at,
               key, type_text, screenshot
  wayland      PrivateWayland: weston, headless or with input
  desktops     GnomeShell, KWin: headless, .wayland and .xwayland; key()
               on GNOME Shell (what they need is in its docstring)
  accessibility AccessibilityBus (a private session bus), AccessiblePanel
  panel        Panel: window, client, click(id), status(), wait_status(),
               screenshot(), exit_code(), output(), close()
  native       NativePanel: the Linux program on a PrivateDisplay
  wine         WinePrefix (wire_com1), WinePanel (driver program inside
               Wine; send_click(id), status_bytes()), host_arch()
  far_end      PtyLine, VirtualLine: what reached COM1's far end
               (received, wait_for_total)
  walkthrough  walk_through(): the run command's headless walkthrough
  waits        wait_until, wait_for_value, HarnessError
"""
