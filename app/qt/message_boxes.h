#pragma once
// The message boxes and the password dialog of the main window. Each is modal to the whole
// program and returns when it has closed; meanwhile the window's events go on being handled.
#include <optional>
#include <string>

#include "text/text.h"

class QWidget;

namespace qerith::qt {

// Object names that tell the boxes apart (tests look for them).
inline constexpr const char* kMessageBoxName = "qerithMessage";
inline constexpr const char* kQuestionBoxName = "qerithQuestion";
inline constexpr const char* kPasswordDialogName = "qerithPassword";

// A box with the text and one OK button.
void ShowMessageBox(QWidget* owner, Utf8View title, Utf8View text);
// A box with OK and Cancel; true only when OK was chosen.
bool AskOkCancel(QWidget* owner, Utf8View title, Utf8View text);
// The prompt above one masked entry field and the two buttons; the text as typed (UTF-8), or
// nullopt when cancelled.
std::optional<Utf8> AskMaskedText(QWidget* owner, Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                  Utf8View cancelButton);

}  // namespace qerith::qt
