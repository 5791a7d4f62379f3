// core: a stored chapter's HTML as the reader sees it, wherever it is shown or written out: the
// reading page and the books both take paragraphs of plain text from it, so nothing a site put
// into a chapter (scripts, frames, refreshes, event attributes) ever reaches a page as markup.
#pragma once

#include <QString>
#include <QStringList>

namespace zvrd {

// A stored chapter's HTML as paragraphs of plain text: scripts, styles, comments and every tag
// dropped, <br>, <p> and <div> taken as paragraph breaks, character references decoded,
// characters XML cannot hold removed, blank paragraphs left out.
QStringList chapterParagraphs(const QString& html);
// Each paragraph escaped inside <p>…</p>, one per line: the only markup a chapter of text gets,
// valid as HTML and as XHTML.
QString paragraphsMarkup(const QStringList& paragraphs);
// A name on one line with nothing XML cannot hold (controls, noncharacters, lone surrogates).
QString nameWithoutControls(const QString& name);

} // namespace zvrd
