/*
 * Shows the window's modal dialogs with Qt. Each public function builds its dialog on the stack,
 * converts the UTF-8 texts for display and blocks in exec(), whose nested event loop runs until
 * the dialog closes. The two message boxes share Prepare, while the masked entry sets up its own
 * QInputDialog.
 */
#include "app/qt/message_boxes.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/qt/qt_text.h"

namespace qerith::qt {
namespace {

void Prepare(QMessageBox& box, const char* name, Utf8View title, Utf8View text) {
  box.setObjectName(QString::fromLatin1(name));
  box.setWindowTitle(DisplayText(title));
  // Qt would otherwise guess the format and could render a text that looks like markup as rich
  // text.
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(text));
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowModality(Qt::ApplicationModal);
}

}  // namespace

void ShowMessageBox(QWidget* owner, Utf8View title, Utf8View text) {
  QMessageBox box(owner);
  Prepare(box, kMessageBoxName, title, text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool AskOkCancel(QWidget* owner, Utf8View title, Utf8View text) {
  QMessageBox box(owner);
  Prepare(box, kQuestionBoxName, title, text);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel);  // Esc and the close button of the frame cancel
  box.exec();
  // Closing with Esc makes clickedButton() report the cancel button, so the comparison gives
  // false.
  return box.clickedButton() == ok;
}

std::optional<Utf8> AskMaskedText(QWidget* owner, Utf8View title, Utf8View prompt, Utf8View confirmButton,
                                  Utf8View cancelButton) {
  QInputDialog dialog(owner);
  dialog.setObjectName(QString::fromLatin1(kPasswordDialogName));
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setWindowTitle(DisplayText(title));
  dialog.setLabelText(DisplayText(prompt));
  dialog.setOkButtonText(DisplayText(confirmButton));
  dialog.setCancelButtonText(DisplayText(cancelButton));
  dialog.setTextValue(QString());
  // Confirming an empty field gives an empty text, not nullopt, so callers can tell it from a
  // cancel.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return Utf8Of(dialog.textValue());
}

}  // namespace qerith::qt
