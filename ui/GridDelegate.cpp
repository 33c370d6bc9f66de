/*
 * Leaves the drawing of a cell to the base delegate, then adds its lines on top. For tooltips it
 * repeats the style's own text measurement, so that only a cell whose text does not fit shows one.
 */
#include "ui/GridDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

CGridDelegate::CGridDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QColor CGridDelegate::GridColor(const QPalette& palette) {
  // Between the base and the mid tone, so the lines show on light and dark themes alike.
  const QColor base = palette.color(QPalette::Base);
  const QColor mid = palette.color(QPalette::Mid);
  // Averages each channel: a base of 255 and a mid of 160 give 207.
  return QColor((base.red() + mid.red()) / 2, (base.green() + mid.green()) / 2,
                (base.blue() + mid.blue()) / 2);
}

void CGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  painter->save();
  painter->setPen(GridColor(option.palette));
  // Only the right and bottom edges are drawn, so neighbouring cells do not double a line. QRect's
  // right and bottom are its last pixels, which keeps the lines inside the cell.
  const QRect r = option.rect;
  painter->drawLine(r.topRight(), r.bottomRight());
  painter->drawLine(r.bottomLeft(), r.bottomRight());
  painter->restore();
}

bool CGridDelegate::TextCut(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The caller's option is const and may lack the text; the copy is filled from the index.
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  if (opt.text.isEmpty()) return false;
  const QWidget* widget = opt.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
  // The style keeps a focus margin on either side of the text, as it does when it draws it.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  // With a text area of 100 pixels and a margin of 3, 94 remain: a text 94 wide fits, one of 95 is
  // cut.
  return opt.fontMetrics.horizontalAdvance(opt.text) > textRect.width() - 2 * margin;
}

bool CGridDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                              const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  if (!TextCut(option, index)) {
    // Removes a tooltip still showing from another cell.
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  // The rectangle ties the tooltip to this cell: it goes once the mouse leaves it.
  QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view, option.rect);
  return true;
}
