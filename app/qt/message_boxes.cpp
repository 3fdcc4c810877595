#include "app/qt/message_boxes.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/qt/qt_text.h"

namespace qerith::qt {
namespace {

void Prepare(QMessageBox& box, const char* name, std::string_view title, std::string_view text) {
  box.setObjectName(QString::fromLatin1(name));
  box.setWindowTitle(DisplayText(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(text));
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowModality(Qt::ApplicationModal);
}

}  // namespace

void ShowMessageBox(QWidget* owner, std::string_view title, std::string_view text) {
  QMessageBox box(owner);
  Prepare(box, kMessageBoxName, title, text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool AskOkCancel(QWidget* owner, std::string_view title, std::string_view text) {
  QMessageBox box(owner);
  Prepare(box, kQuestionBoxName, title, text);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel);  // Esc and the close button of the frame cancel
  box.exec();
  return box.clickedButton() == ok;
}

std::optional<std::string> AskMaskedText(QWidget* owner, std::string_view title, std::string_view prompt,
                                         std::string_view confirmButton, std::string_view cancelButton) {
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
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return Utf8(dialog.textValue());
}

}  // namespace qerith::qt
