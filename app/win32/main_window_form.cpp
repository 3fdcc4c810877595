#include "app/win32/main_window_form.h"

#include <commctrl.h>

#include "common/system_texts.h"

namespace qerith::win32 {
namespace {

// The group box is larger than the window, so only its upper and left edges show; it frames
// the check box, whose caption sits right of the box, left-aligned and centred vertically, and
// below it the progress bar of a running job.
constexpr FormControl kControls[] = {
    {kGroupBoxId, "分组框1", L"BUTTON", u8"", BS_GROUPBOX, 0, 0, 400, 250, 0, false, false},
    {kCheckBoxId, "选择框1", L"BUTTON", texts::kDeleteSourceCaption,
     BS_AUTOCHECKBOX | BS_LEFT | BS_VCENTER | WS_TABSTOP, 8, 8, 104, 24, kGroupBoxId, true, false},
    {kProgressBarId, "进度条1", PROGRESS_CLASSW, u8"", PBS_SMOOTH, 8, 40, 340, 20, kGroupBoxId, false, true},
};

// In the menu's order; "停止" is inserted and removed with the jobs.
constexpr FormMenuItem kMenuItems[] = {
    {kMenuClearLogId, texts::kMenuClearLog, false},
    {kMenuSetPasswordId, texts::kMenuSetPassword, false},
    {kMenuShellVerbId, texts::kMenuShellVerb, false},
    {kMenuStrongModeId, texts::kMenuStrongMode, false},  // checkable, as "右键关联"
    {kMenuHelpId, texts::kMenuHelp, false},
    {kMenuStopId, texts::kMenuStop, true},
};

}  // namespace

const WindowForm kMainWindowForm{
    texts::kWindowTitle,
    380,
    220,
    50,
    50,
    WS_THICKFRAME | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    WS_EX_TOOLWINDOW,
    true,
    kControls,
    texts::kMenuTitle,
    false,
    kMenuItems,
};

}  // namespace qerith::win32
