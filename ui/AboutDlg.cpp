/*
 * Builds a modal box of fixed size entirely in its constructor. Positions are given in dialog
 * units and turned into pixels by the measure of the dialog font, so the layout follows that font.
 * The controls are created and placed first, then given white backgrounds, then the two link
 * labels get their fonts and colour, and only then is the box fitted to its texts.
 */
#include "ui/AboutDlg.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "ui/LinkLabel.h"
#include "ui/TextFit.h"
#include "ui/UiKit.h"

#ifndef ORBELIN_MAKER_URL
// Used only when the build defines no address. A replacement must also be a plain string literal,
// because QStringLiteral is applied to it.
#define ORBELIN_MAKER_URL "https://www.example.com/orbelin/"
#endif

namespace {

// Changes the Window role alone, so text colours stay. A child widget does not paint that role by
// itself; without the auto-fill the white would not show.
void MakeWhite(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

QString CAboutDlg::MakerUrl() {
  return QStringLiteral(ORBELIN_MAKER_URL);
}

QString CAboutDlg::VersionText() {
  return QStringLiteral("Version 1.02");
}

// These window flags leave the title bar without a close button; the box is left by Exit or by
// Escape, which QDialog handles.
CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setModal(true);
  // The same caption in every language.
  setWindowTitle(QStringLiteral("\u00dcber"));
  setFont(uikit::DialogFont());
  const uikit::BaseUnits units = uikit::MeasureBaseUnits(font());
  setFixedSize(uikit::DluToPixelsX(units, 218), uikit::DluToPixelsY(units, 164));

  // Template order, which is also the tab and stacking order.
  auto* panel = new QFrame(this);
  uikit::SetControlId(panel, kIdPanel);
  uikit::Place(panel, units, 2, 3, 215, 138);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setEnabled(false);
  MakeWhite(panel);

  auto* picture = new QLabel(this);
  const QPixmap about = uikit::ResourcePixmap(uikit::kBitmapAbout);
  picture->setPixmap(about);
  // The position is in dialog units but the size is the bitmap's own, so the picture is not
  // cropped when the font's units change.
  picture->setGeometry(uikit::DluToPixelsX(units, 3), uikit::DluToPixelsY(units, 4), about.width(),
                       about.height());

  title_ = new CLinkLabel(QStringLiteral("ORBELIN"), this);
  uikit::SetControlId(title_, kIdTitle);
  uikit::Place(title_, units, 95, 16, 113, 25);
  title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* notice = new QLabel(this);
  uikit::Place(notice, units, 95, 66, 113, 54);
  notice->setTextFormat(Qt::PlainText);
  notice->setWordWrap(false);
  notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // With wrapping off, only the written breaks split the text: version, two rights lines, a blank
  // line and the news line make five.
  notice->setText(VersionText() + QLatin1Char('\n') +
                  tr("Copyright (c) Tamrik.\nAll rights reserved.\n\nNews and updates:"));

  // The label's text has to be the address itself, since a click opens exactly that text.
  link_ = new CLinkLabel(MakerUrl(), this);
  uikit::SetControlId(link_, kIdLink);
  uikit::Place(link_, units, 95, 125, 77, 12);
  link_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* exit = new QPushButton(tr("Exit"), this);
  uikit::SetControlId(exit, kIdExit);
  uikit::Place(exit, units, 168, 144, 47, 14);
  exit->setDefault(true);
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);

  // Every static text sits on white, with the labels' own fonts and colours.
  MakeWhite(picture);
  MakeWhite(title_);
  MakeWhite(notice);
  MakeWhite(link_);

  title_->SetFontSize(24).SetFontBold(true);
  link_->SetLink(true)
      .SetTextColor(QColor(0, 0, 255))
      .SetFontUnderline(true)
      .SetLinkCursor(uikit::HandCursor());
  // With the labels' fonts set, every text grows to what it needs, and the box with it.
  uikit::FitToText(this);
  exit->setFocus();
}
