// Makes the texts of a dialog built from a template fit at the user's font and in every
// language. A label, check box, radio button or push button narrower than its text grows to it
// (a word-wrapped label, the template's multi-line text, grows downwards instead), and the
// template's arrangement is kept: the controls beyond the grown one on its rows move on by as
// much, with the columns they stand in; what spans across that line widens; group boxes and
// panels grow around their contents, and the dialog or page around everything, keeping its
// margins. Controls placed at the dialog's right or bottom edge stay there.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QSize>
#include <QStringList>

class QAbstractButton;
class QWidget;

namespace uikit {

// Fits the direct children of `container` (placed by geometry, not by a layout) and its own
// size. Running it again changes nothing; run it again after a text or font changed.
void FitToText(QWidget* container);

// Other texts the button shows at times ("&Connect" / "&Disconnect"): the fit makes room for the
// widest of them and its current one.
void ReserveTexts(QAbstractButton* button, const QStringList& texts);

// The size `control` needs to show its text (and its reserved ones) whole; an empty size for a
// control that has no text to fit.
QSize TextNeed(const QWidget* control);

}  // namespace uikit
