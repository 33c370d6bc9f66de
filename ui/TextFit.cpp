/*
 * Computes new rectangles for the direct child widgets of a container so that labels and buttons
 * show their texts whole, then applies them together at the end. FitToText reflows the labels,
 * records each child as an Item with its old and current rectangle, grows text controls sideways
 * and then downwards, grows frames around what they held, and finally sizes the container.
 * TextNeed measures the live widgets while the passes change just the Item rectangles, so no
 * widget may be moved before the passes are done.
 */
#include "ui/TextFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <vector>

#include "ui/UiKit.h"

namespace uikit {

namespace {

constexpr char kReservedTexts[] = "reservedTexts";
// A reflowed label's text as the template gave it, and as the fit set it.
constexpr char kTemplateText[] = "templateText";
constexpr char kReflowedText[] = "reflowedText";

struct Item {
  QWidget* widget = nullptr;
  // Where the widget stood before the fit; it stays unchanged afterwards, since GrowFrames and the
  // edge step judge containment and margins by it.
  QRect old;
  QRect now;
  bool text = false;      // a control whose text is fitted
  bool frame = false;     // a group box or panel: grows around what it holds
  bool stretchX = false;  // widens when the line it spans moves
  bool stretchY = false;  // grows taller when the line it spans moves
};

// The edge just past the rectangle, one more than QRect::right(), so widths and gaps are plain
// differences: x 10 and width 50 give 60.
int Right(const QRect& r) {
  return r.x() + r.width();
}

int Bottom(const QRect& r) {
  return r.y() + r.height();
}

// QLabel and the item views derive from QFrame too, so a plain panel is told by its exact class
// rather than by a cast that would catch them as well.
bool IsFrame(const QWidget* w) {
  return qobject_cast<const QGroupBox*>(w) != nullptr ||
         w->metaObject() == &QFrame::staticMetaObject;
}

Item Classify(QWidget* w) {
  Item item;
  item.widget = w;
  item.old = item.now = w->geometry();
  if (IsFrame(w)) {
    item.frame = item.stretchX = item.stretchY = true;
  } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
    // A picture keeps its size and place.
    item.text = label->pixmap().isNull();
    item.stretchX = item.text;
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
    item.text = !button->text().isEmpty() || button->property(kReservedTexts).isValid();
  } else if (qobject_cast<const QAbstractItemView*>(w) != nullptr) {
    item.stretchX = item.stretchY = true;
  } else if (qobject_cast<const QLineEdit*>(w) != nullptr ||
             qobject_cast<const QComboBox*>(w) != nullptr) {
    item.stretchX = true;
  }
  return item;
}

QStringList TextsOf(const QAbstractButton* button) {
  QStringList texts = button->property(kReservedTexts).toStringList();
  texts << button->text();
  return texts;
}

// Texts are measured with their mnemonic marker resolved, so the ampersand in "&Connect" takes no
// width. A result of 0 tells TextNeed there is nothing to fit.
int WidestText(const QWidget* w, const QStringList& texts) {
  const QFontMetrics metrics(w->font());
  int widest = 0;
  for (const QString& text : texts) {
    widest = std::max(widest, metrics.size(Qt::TextShowMnemonic, text).width());
  }
  return widest;
}

// Rebuilt from the public getters because Qt keeps initStyleOption protected. The default and flat
// flags matter since a style may give such buttons a different frame.
QStyleOptionButton ButtonOption(const QAbstractButton* button) {
  QStyleOptionButton opt;
  opt.initFrom(button);
  opt.text = button->text();
  opt.icon = button->icon();
  opt.iconSize = button->iconSize();
  if (const auto* push = qobject_cast<const QPushButton*>(button)) {
    if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    if (push->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
  }
  return opt;
}

// Moves everything at or beyond `line` on by `shift` along one axis and widens what spans it.
void Push(std::vector<Item>& items, const Item* grown, int line, int shift, bool horizontal) {
  for (Item& t : items) {
    // The grown control's new edge may already pass the line: a label whose right edge went from
    // 60 to 90, with the line at 66, would otherwise be stretched a second time.
    if (&t == grown) continue;
    const int start = horizontal ? t.now.x() : t.now.y();
    const int end = horizontal ? Right(t.now) : Bottom(t.now);
    // The test ignores rows and columns, so a whole column shifts together and stays aligned. What
    // ends at or before the line stays put.
    if (start >= line) {
      t.now.translate(horizontal ? shift : 0, horizontal ? 0 : shift);
    } else if (end > line && (horizontal ? t.stretchX : t.stretchY)) {
      if (horizontal) {
        t.now.setWidth(t.now.width() + shift);
      } else {
        t.now.setHeight(t.now.height() + shift);
      }
    }
  }
}

// Grows each text control that needs it along one axis, pushing on what lies beyond it.
void GrowAlong(std::vector<Item>& items, bool horizontal, int minGap) {
  std::vector<Item*> order;
  for (Item& item : items) {
    if (item.text) order.push_back(&item);
  }
  // Working from left to right (top to bottom) lets a control grow from the place that earlier
  // pushes gave it.
  std::stable_sort(order.begin(), order.end(), [horizontal](const Item* a, const Item* b) {
    return horizontal ? a->now.x() < b->now.x() : a->now.y() < b->now.y();
  });
  for (Item* c : order) {
    // For a wrapped label the width needed is its present width, and for a button the height
    // needed is its present height, so those grow along one axis only.
    const QSize need = TextNeed(c->widget);
    if (need.isEmpty()) continue;
    const int have = horizontal ? c->now.width() : c->now.height();
    const int want = horizontal ? need.width() : need.height();
    if (want <= have) continue;
    const int oldEnd = horizontal ? Right(c->now) : Bottom(c->now);
    const int newEnd = oldEnd + (want - have);
    if (horizontal) {
      c->now.setWidth(want);
    } else {
      c->now.setHeight(want);
    }
    // The nearest control beyond the old edge on the same rows (columns): where the push starts.
    int line = INT_MAX;
    int shift = 0;
    for (const Item& s : items) {
      if (&s == c || s.frame) continue;
      const bool across = horizontal ? s.now.y() < Bottom(c->now) && Bottom(s.now) > c->now.y()
                                     : s.now.x() < Right(c->now) && Right(s.now) > c->now.x();
      const int start = horizontal ? s.now.x() : s.now.y();
      // One pixel of slack: template rectangles that touch may overlap by rounding.
      if (!across || start < oldEnd - 1) continue;
      if (start < line) {
        line = start;
        // The old gap is kept up to minGap. With the old edge at 60, the new one at 90, a
        // neighbour at 66 and minGap 6, the gap is 6 and the shift 30; a neighbour at 100 has room
        // to spare and the shift is 0. A touching or overlapping neighbour counts as gap 0.
        const int gap = std::min(start - oldEnd, minGap);
        shift = std::max(0, newEnd + std::max(gap, 0) - start);
      }
    }
    if (line != INT_MAX && shift > 0) Push(items, c, line, shift, horizontal);
  }
}

// A multi-line text whose template lines are too wide for its label reads as one paragraph: the
// template broke its lines for the template's font, and where they no longer fit, wrapping them
// one by one would leave a word alone on every other line. Blank lines stay.
void Reflow(QLabel* label) {
  if (!label->wordWrap()) return;
  QString original = label->text();
  // If the label still shows what an earlier fit put there, work starts again from the template's
  // text, so that its line breaks return once they fit. Any other text is new and counts as the
  // original.
  if (label->property(kReflowedText).toString() == original && !original.isEmpty()) {
    original = label->property(kTemplateText).toString();
  }
  if (!original.contains(QLatin1Char('\n'))) return;
  const QFontMetrics metrics(label->font());
  const int room = label->contentsRect().width() - 2 * label->margin();
  bool fits = true;
  for (const QString& line : original.split(QLatin1Char('\n'))) {
    if (metrics.horizontalAdvance(line) > room) fits = false;
  }
  QString shown = original;
  if (!fits) {
    QStringList paragraphs = original.split(QStringLiteral("\n\n"));
    for (QString& paragraph : paragraphs) paragraph.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown = paragraphs.join(QStringLiteral("\n\n"));
  }
  if (shown != label->text()) label->setText(shown);
  label->setProperty(kTemplateText, original);
  label->setProperty(kReflowedText, shown);
}

// Group boxes and panels keep holding what they held, with their margins.
void GrowFrames(std::vector<Item>& items) {
  // An outer frame can react to an inner one only after that has grown, so passes repeat until
  // nothing changes, four at most.
  for (int pass = 0; pass < 4; ++pass) {
    bool changed = false;
    for (Item& f : items) {
      if (!f.frame) continue;
      int oldRight = INT_MIN, oldBottom = INT_MIN, nowRight = INT_MIN, nowBottom = INT_MIN;
      for (const Item& t : items) {
        // Containment goes by the old rectangles of siblings, not by parent and child; a frame
        // that held nothing is left as it is.
        if (&t == &f || !f.old.contains(t.old)) continue;
        oldRight = std::max(oldRight, Right(t.old));
        oldBottom = std::max(oldBottom, Bottom(t.old));
        nowRight = std::max(nowRight, Right(t.now));
        nowBottom = std::max(nowBottom, Bottom(t.now));
      }
      if (oldRight == INT_MIN) continue;
      // A frame that ended at 100 around contents ending at 90 keeps its 10: contents now ending
      // at 120 make it want 130. Push may already have widened it that far, hence the comparison
      // below.
      const int wantRight = nowRight + std::max(0, Right(f.old) - oldRight);
      const int wantBottom = nowBottom + std::max(0, Bottom(f.old) - oldBottom);
      if (wantRight > Right(f.now)) {
        f.now.setWidth(wantRight - f.now.x());
        changed = true;
      }
      if (wantBottom > Bottom(f.now)) {
        f.now.setHeight(wantBottom - f.now.y());
        changed = true;
      }
    }
    if (!changed) break;
  }
}

}  // namespace

void ReserveTexts(QAbstractButton* button, const QStringList& texts) {
  button->setProperty(kReservedTexts, texts);
}

QSize TextNeed(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    if (!label->pixmap().isNull() || label->text().isEmpty()) return QSize();
    if (label->wordWrap()) {
      return QSize(label->width(), label->heightForWidth(label->width()));
    }
    return label->sizeHint();
  }
  const auto* button = qobject_cast<const QAbstractButton*>(control);
  if (button == nullptr) return QSize();
  const QStringList texts = TextsOf(button);
  const int text = WidestText(button, texts);
  if (text == 0) return QSize();
  QStyleOptionButton opt = ButtonOption(button);
  opt.rect = QRect(QPoint(0, 0), button->size());
  QStyle* style = button->style();
  if (qobject_cast<const QPushButton*>(button) != nullptr) {
    // What the style keeps for itself is the button's width less that of its contents. With a
    // width of 75, contents of 69, a text of 80 and a margin of 6, the need is 80 + 6 + 6 = 92.
    const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    int need = text + (button->width() - contents.width()) +
               style->pixelMetric(QStyle::PM_ButtonMargin, &opt, button);
    if (!opt.icon.isNull()) need += opt.iconSize.width() + 4;
    return QSize(need, button->height());
  }
  const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
  const QRect contents = style->subElementRect(
      radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, button);
  // The focus frame around the text takes a pixel or two on the right.
  const int need = text + (button->width() - contents.width()) +
                   style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, button) + 1;
  return QSize(std::max(need, button->sizeHint().width()), button->height());
}

void FitToText(QWidget* container) {
  std::vector<Item> items;
  for (QObject* child : container->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr || w->isWindow()) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) Reflow(label);
    items.push_back(Classify(w));
  }
  if (items.empty()) return;
  int oldRight = INT_MIN, oldBottom = INT_MIN;
  for (const Item& item : items) {
    oldRight = std::max(oldRight, Right(item.old));
    oldBottom = std::max(oldBottom, Bottom(item.old));
  }

  const BaseUnits units = MeasureBaseUnits(container->font());
  // Sideways first: the vertical pass uses the new widths to find which controls stand beneath
  // each other.
  GrowAlong(items, true, DluToPixelsX(units, 4));
  GrowAlong(items, false, DluToPixelsY(units, 2));
  GrowFrames(items);

  int nowRight = INT_MIN, nowBottom = INT_MIN;
  for (const Item& item : items) {
    nowRight = std::max(nowRight, Right(item.now));
    nowBottom = std::max(nowBottom, Bottom(item.now));
  }
  const QSize oldSize = container->size();
  const int marginRight = std::max(0, oldSize.width() - oldRight);
  const int marginBottom = std::max(0, oldSize.height() - oldBottom);
  const QSize size(std::max(oldSize.width(), nowRight + marginRight),
                   std::max(oldSize.height(), nowBottom + marginBottom));

  // What stood at the right or bottom edge stays there; a frame or list there grows to it.
  const int slackX = std::max(1, units.avgWidth);
  const int slackY = std::max(1, units.height / 4);
  for (Item& item : items) {
    // An item that ended 4 pixels from the edge of a container 300 wide should end at 336 when the
    // container is now 340. A text label, though able to stretch, is moved instead.
    const int wantRight = size.width() - (oldSize.width() - Right(item.old));
    if (oldSize.width() - Right(item.old) <= slackX && Right(item.now) < wantRight) {
      if (item.stretchX && !item.text) {
        item.now.setWidth(wantRight - item.now.x());
      } else {
        item.now.moveLeft(wantRight - item.now.width());
      }
    }
    const int wantBottom = size.height() - (oldSize.height() - Bottom(item.old));
    if (oldSize.height() - Bottom(item.old) <= slackY && Bottom(item.now) < wantBottom) {
      if (item.stretchY) {
        item.now.setHeight(wantBottom - item.now.y());
      } else {
        item.now.moveTop(wantBottom - item.now.height());
      }
    }
  }

  for (const Item& item : items) {
    if (item.now != item.old) item.widget->setGeometry(item.now);
  }
  if (size != oldSize) {
    // Equal minimum and maximum mean a fixed size, which a plain resize could not exceed, so the
    // limits must move too.
    if (container->minimumSize() == container->maximumSize()) {
      container->setFixedSize(size);
    } else {
      container->resize(size);
    }
  }
}

}  // namespace uikit
