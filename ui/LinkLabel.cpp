#include "ui/LinkLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPalette>
#include <QUrl>

CLinkLabel::CLinkLabel(QWidget* parent) : CLinkLabel(QString(), parent) {}

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent),
      color_(QApplication::palette().color(QPalette::WindowText)),
      description_(QApplication::font()) {
  // Not a link until asked: clicks reach the window below, as over any plain text.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setTextFormat(Qt::PlainText);
  setFont(description_);
}

CLinkLabel& CLinkLabel::SetTextColor(const QColor& color) {
  color_ = color;
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, color_);
  palette.setColor(QPalette::Text, color_);
  setPalette(palette);
  repaint();
  return *this;
}

CLinkLabel& CLinkLabel::SetFontBold(bool on) {
  description_.setWeight(on ? QFont::Bold : QFont::Normal);
  Rebuild();
  return *this;
}

CLinkLabel& CLinkLabel::SetFontUnderline(bool on) {
  description_.setUnderline(on);
  Rebuild();
  return *this;
}

CLinkLabel& CLinkLabel::SetFontSize(int pixels) {
  if (pixels > 0) description_.setPixelSize(pixels);
  Rebuild();
  return *this;
}

CLinkLabel& CLinkLabel::SetLink(bool on) {
  link_ = on;
  setAttribute(Qt::WA_TransparentForMouseEvents, !on);
  ApplyCursor();
  return *this;
}

CLinkLabel& CLinkLabel::SetLinkCursor(const QCursor& cursor) {
  linkCursor_ = cursor;
  ApplyCursor();
  return *this;
}

void CLinkLabel::Rebuild() {
  // The whole description is applied every time, so a later change never loses an earlier one.
  setFont(description_);
  repaint();
}

void CLinkLabel::ApplyCursor() {
  if (link_ && linkCursor_) {
    setCursor(*linkCursor_);
  } else {
    unsetCursor();
  }
}

void CLinkLabel::mousePressEvent(QMouseEvent* event) {
  if (link_ && event->button() == Qt::LeftButton) {
    // Exactly the text shown; whether the desktop could open it is not reported.
    QDesktopServices::openUrl(QUrl(text(), QUrl::StrictMode));
  }
  QLabel::mousePressEvent(event);
}
