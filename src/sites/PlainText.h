// sites: texts that carry a site's words (novel and chapter names, reasons, addresses) shown as
// they are. A label, a message box or a tooltip takes a text that merely looks like markup for
// rich text: a name holding a tag would be drawn, or load what it names.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace zvrd {

// QMessageBox's own buttons and default, the text always plain; the button clicked.
QMessageBox::StandardButton
plainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton byDefault = QMessageBox::NoButton);
// A tooltip that shows text exactly, line breaks kept.
QString plainToolTip(const QString& text);

} // namespace zvrd
