#pragma once
// The system's texts (UTF-8) as Qt shows them.
#include <QString>
#include <string>
#include <string_view>

namespace qerith::qt {

// UTF-8 as a QString, with CR LF line ends turned into the LF that Qt's labels break at.
inline QString DisplayText(std::string_view utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

inline std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace qerith::qt
