// Draws the cells of the program's report lists (the status list, the actions list) the way the
// user's style draws any list, the selected row's highlight and texts included, and adds the thin
// grid lines between rows and columns. A cell whose text the style cuts short shows its whole
// text as its tooltip.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QStyledItemDelegate>

class CGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit CGridDelegate(QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Whether the style cuts the cell's text at the option's size.
  bool TextCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // The colour of the grid lines for a palette.
  static QColor GridColor(const QPalette& palette);
};
