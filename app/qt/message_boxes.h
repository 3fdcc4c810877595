#pragma once
// The message boxes and the password dialog of the main window. Each is modal to the whole
// program and returns when it has closed; meanwhile the window's events go on being handled.
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace qerith::qt {

// Object names that tell the boxes apart (tests look for them).
inline constexpr const char* kMessageBoxName = "qerithMessage";
inline constexpr const char* kQuestionBoxName = "qerithQuestion";
inline constexpr const char* kPasswordDialogName = "qerithPassword";

// A box with the text and one OK button.
void ShowMessageBox(QWidget* owner, std::string_view title, std::string_view text);
// A box with OK and Cancel; true only when OK was chosen.
bool AskOkCancel(QWidget* owner, std::string_view title, std::string_view text);
// The prompt above one masked entry field and the two buttons; the text as typed (UTF-8), or
// nullopt when cancelled.
std::optional<std::string> AskMaskedText(QWidget* owner, std::string_view title, std::string_view prompt,
                                         std::string_view confirmButton, std::string_view cancelButton);

}  // namespace qerith::qt
