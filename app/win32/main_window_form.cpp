#include "app/win32/main_window_form.h"

#include "common/system_texts.h"

namespace qerith::win32 {
namespace {

// The group box is larger than the window, so only its upper and left edges show; it frames
// the check box, whose caption sits right of the box, left-aligned and centred vertically.
constexpr FormControl kControls[] = {
    {kGroupBoxId, "分组框1", L"BUTTON", u8"", BS_GROUPBOX, 0, 0, 400, 250, 0, false},
    {kCheckBoxId, "选择框1", L"BUTTON", texts::kDeleteSourceCaption,
     BS_AUTOCHECKBOX | BS_LEFT | BS_VCENTER | WS_TABSTOP, 8, 8, 104, 24, kGroupBoxId, true},
};

constexpr FormMenuItem kMenuItems[] = {
    {kMenuClearLogId, texts::kMenuClearLog},
    {kMenuSetPasswordId, texts::kMenuSetPassword},
    {kMenuShellVerbId, texts::kMenuShellVerb},
    {kMenuHelpId, texts::kMenuHelp},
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
