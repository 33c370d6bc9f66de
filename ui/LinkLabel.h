// The program's own label: a font of its own (size, weight and underline that keep each other),
// its own text colour, and an optional link mode in which a click opens the label's own text
// through the desktop and a cursor of the caller's choice shows over it. Used for dialog
// headings and the about box's web address.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <optional>

class CLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit CLinkLabel(QWidget* parent = nullptr);
  explicit CLinkLabel(const QString& text, QWidget* parent = nullptr);

  // Each setter returns the label so calls chain; the colour and font setters repaint at once.
  CLinkLabel& SetTextColor(const QColor& color);
  CLinkLabel& SetFontBold(bool on);
  CLinkLabel& SetFontUnderline(bool on);
  // A character height of `pixels`.
  CLinkLabel& SetFontSize(int pixels);
  // On: the label takes mouse clicks and opens its text; off: clicks go to what lies below.
  CLinkLabel& SetLink(bool on);
  CLinkLabel& SetLinkCursor(const QCursor& cursor);

  QColor TextColor() const { return color_; }
  // The font description all changes edit.
  const QFont& FontDescription() const { return description_; }
  bool IsLink() const { return link_; }
  bool HasLinkCursor() const { return linkCursor_.has_value(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Rebuild();
  void ApplyCursor();

  QColor color_;
  QFont description_;
  std::optional<QCursor> linkCursor_;
  bool link_ = false;
};
