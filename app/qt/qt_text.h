#pragma once
// The system's texts (UTF-8) as Qt shows them, and back.
#include <QString>

#include "text/text.h"

namespace qerith::qt {

// UTF-8 as a QString, with CR LF line ends turned into the LF that Qt's labels break at.
inline QString DisplayText(Utf8View utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

inline Utf8 Utf8Of(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return Utf8FromBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace qerith::qt
