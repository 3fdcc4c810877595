/*
 * Turns a skin's values into the look of the whole Qt application. Colours travel in the palette,
 * while border width and corner radius, which a palette cannot hold, travel in a style sheet. Both
 * are rebuilt from the skin at every change, whereas the underlying style is set up only while no
 * skin has yet been applied.
 */
#include "app/qt/qt_skin_kit.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QStyleFactory>

namespace qerith::qt {
namespace {

QColor ColourOf(const SkinColour& colour) { return QColor(colour.red, colour.green, colour.blue); }

QString CssOf(const SkinColour& colour) { return ColourOf(colour).name(QColor::HexRgb); }

}  // namespace

void QtSkinKit::Apply(const Skin& skin) {
  // A style that draws with the palette alone, so that the skin looks the same on every desktop.
  if (!applied_) {
    // QApplication takes ownership of the style. If the factory returns null, the style in use
    // stays and the palette and sheet still apply.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
  }
  QApplication::setPalette(PaletteOf(skin));
  qApp->setStyleSheet(StyleSheetOf(skin));
  // Set last, because an empty value is also what marks the first call above.
  applied_ = skin;
}

QPalette PaletteOf(const Skin& skin) {
  QPalette palette;
  palette.setColor(QPalette::Window, ColourOf(skin.face));
  palette.setColor(QPalette::WindowText, ColourOf(skin.faceText));
  palette.setColor(QPalette::Base, ColourOf(skin.field));
  palette.setColor(QPalette::AlternateBase, ColourOf(skin.face));
  palette.setColor(QPalette::Text, ColourOf(skin.fieldText));
  palette.setColor(QPalette::PlaceholderText, ColourOf(skin.frame));
  palette.setColor(QPalette::Button, ColourOf(skin.button));
  palette.setColor(QPalette::ButtonText, ColourOf(skin.buttonText));
  palette.setColor(QPalette::Highlight, ColourOf(skin.accent));
  palette.setColor(QPalette::HighlightedText, ColourOf(skin.accentText));
  palette.setColor(QPalette::ToolTipBase, ColourOf(skin.field));
  palette.setColor(QPalette::ToolTipText, ColourOf(skin.fieldText));
  palette.setColor(QPalette::Mid, ColourOf(skin.frame));
  // The skin has no shades of its own for bevels, so they are derived: darker(120) divides the
  // brightness by 1.2 and lighter(110) multiplies it by 1.1.
  palette.setColor(QPalette::Dark, ColourOf(skin.frame).darker(120));
  palette.setColor(QPalette::Light, ColourOf(skin.face).lighter(110));
  // The two-argument setColor fills every colour group, so these disabled colours must come after
  // it or they would be overwritten.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, ColourOf(skin.frame));
  palette.setColor(QPalette::Disabled, QPalette::Text, ColourOf(skin.frame));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, ColourOf(skin.frame));
  return palette;
}

QString StyleSheetOf(const Skin& skin) {
  const QString frame = QStringLiteral("%1px solid %2").arg(skin.frameWidth).arg(CssOf(skin.frame));
  // The first arg fills both places marked %1, for example with "1px solid #808080"; the second
  // then fills %2.
  return QStringLiteral(
             "QGroupBox { border: %1; border-radius: %2px; margin: 0px; }\n"
             "QMenu { border: %1; }\n")
      .arg(frame)
      .arg(skin.cornerRadius);
}

}  // namespace qerith::qt
