/*
 * Shows site-supplied text in message boxes and tooltips without letting it be read as rich text.
 */
#include "sites/PlainText.h"

#include <QTextDocument>

namespace zvrd {

QMessageBox::StandardButton plainMessage(QWidget* parent, QMessageBox::Icon icon,
                                         const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton byDefault) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (byDefault != QMessageBox::NoButton)
        box.setDefaultButton(byDefault);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString plainToolTip(const QString& text) {
    // An empty text gives an empty tooltip, so none appears; otherwise the text is converted to
    // escaped rich text that shows it literally.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace zvrd
