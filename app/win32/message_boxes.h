#pragma once
// The main window's message boxes and dialogs. Each is modal and owned by `owner`; the owner's
// thread keeps handling the owner's messages (titles from a job) while one is open.
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"
#include "platform/win32/windows_api.h"

namespace qerith::win32 {

// Task-modal (0x2000), OK only.
void ShowMessageBox(HWND owner, Utf8View title, Utf8View text);
// Task-modal (0x2001), OK and Cancel: true only for OK; closing the box any other way cancels.
bool AskOkCancelBox(HWND owner, Utf8View title, Utf8View text);

// MessageBoxTimeoutW(owner, text, title, type, 0, timeoutMs) - 1: 0 for OK, MB_TIMEDOUT - 1
// when the time ran out. Where the system's box lets the time pass (Wine's does), the box is
// closed here when its time is up, never earlier.
int ShowTimedNotice(HWND owner, Utf8View text, unsigned type, Utf8View title, int timeoutMs);

// The password dialog (resource IDD_PASSWORD of the program): the prompt above one masked entry
// field that starts empty, the confirm button (the default, also Enter) and the cancel button
// (also Esc and closing). The entered text as UTF-8, or nullopt when cancelled.
std::optional<Utf8> AskMaskedText(HWND owner, Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                  Utf8View cancelButton);

}  // namespace qerith::win32
