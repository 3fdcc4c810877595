#pragma once
// The form of the main window: its properties, its controls with their places in pixels, and
// the menu "设置" that it defines but does not show (the right mouse button opens it as a
// popup). The window is built from this table. The progress bar and the item "停止" are there
// only while a job runs.
#include <span>
#include <string_view>

#include "text/text.h"
#include "platform/win32/windows_api.h"

namespace qerith::win32 {

// Identifiers of the controls and of the menu's items.
enum FormId : int {
  kGroupBoxId = 101,      // 分组框1
  kCheckBoxId = 102,      // 选择框1
  kProgressBarId = 103,   // 进度条1
  kMenuClearLogId = 201,  // 清理日志
  kMenuSetPasswordId = 202,
  kMenuShellVerbId = 203,
  kMenuHelpId = 204,
  kMenuStopId = 205,
  kMenuStrongModeId = 206,
};

struct FormControl {
  int id;
  std::string_view name;  // the form's name of the control (ASCII)
  const wchar_t* windowClass;
  Utf8View text;
  DWORD style;                   // beside WS_CHILD and WS_VISIBLE
  int left, top, width, height;  // in its container
  int container;                 // 0: the window's client area; else the id of the control that frames it
  bool ticked;                   // a check box ticked when the window is created
  bool hidden;                   // created hidden (the progress bar, shown while a job runs)
};

struct FormMenuItem {
  int id;
  Utf8View text;
  bool whileJobRuns;  // in the menu only while a job runs
};

struct WindowForm {
  Utf8View title;
  int width, height;          // outer size
  int storedLeft, storedTop;  // the place the form stores; the window is centred instead
  DWORD style, exStyle;
  bool topmost;
  std::span<const FormControl> controls;
  Utf8View menuTitle;
  bool menuVisible;  // false: the window's menu bar shows no entry
  std::span<const FormMenuItem> menuItems;
};

extern const WindowForm kMainWindowForm;

}  // namespace qerith::win32
