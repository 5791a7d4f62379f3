/*
 * A modal dialog that edits a copy of the reading settings and previews each edit as it happens.
 * Every widget change runs changed(), which re-enables or disables the colour buttons for the
 * chosen theme and hands a freshly built settings() to the preview callback. settings() starts
 * from the kept copy, m_settings, so the custom colours (which have no widget of their own and are
 * written by chooseColour) carry over, and it overwrites the rest from the widgets. The result
 * always passes through boundedSettings before it leaves the dialog.
 */
#include "app/ReadingSettingsDialog.h"

#include "sites/DialogSaving.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace zvrd {
namespace {

// The range is set before the value on purpose: a new QSpinBox allows only 0 to 99, so setting a
// line spacing of 150 first would clamp it to 99.
QSpinBox* spinBox(int low, int high, int value, const QString& suffix, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

} // namespace

ReadingSettingsDialog::ReadingSettingsDialog(const ReadingSettings& settings,
                                             std::function<void(const ReadingSettings&)> preview,
                                             QWidget* parent)
    : QDialog(parent), m_preview(std::move(preview)), m_settings(settings) {
    setWindowTitle(QStringLiteral("阅读设置"));
    // The installed Chinese fonts, after the page's own choice: taking the dialog as it opened
    // keeps that choice rather than the first font of the list.
    m_font = new QComboBox(this);
    // Its data is an empty string, so choosing this item makes settings() return an empty
    // fontFamily.
    m_font->addItem(QStringLiteral("默认字体"), QString());
    QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    // A saved family that is not installed goes to the front of the list so that findData can
    // still find it and the saved choice survives.
    if (!settings.fontFamily.isEmpty() && !families.contains(settings.fontFamily))
        families.prepend(settings.fontFamily);
    for (const QString& family : families)
        m_font->addItem(family, family);
    // findData returns -1 when nothing matches, and max turns that into the default-font item at
    // index 0.
    m_font->setCurrentIndex(std::max(0, m_font->findData(settings.fontFamily)));
    m_size = spinBox(10, 48, settings.fontSize, QStringLiteral(" 像素"), this);
    m_lineSpacing = spinBox(100, 300, settings.lineSpacing, QStringLiteral(" %"), this);
    m_lineSpacing->setSingleStep(10);
    m_paragraphSpacing = spinBox(0, 200, settings.paragraphSpacing, QStringLiteral(" %"), this);
    m_paragraphSpacing->setSingleStep(10);
    m_indent = spinBox(0, 4, settings.indent, QStringLiteral(" 字"), this);
    // The box offers what the page can show: no column (the window's width) just below the
    // narrowest one, 20 characters.
    m_width = spinBox(kNarrowestColumn - 1, kWidestColumn,
                      settings.widthChars > 0 ? settings.widthChars : kNarrowestColumn - 1,
                      QStringLiteral(" 字"), this);
    // The text replaces the number only at the minimum. A saved widthChars of 0 puts the box at 19
    // (when kNarrowestColumn is 20), which shows this text, and settings() turns 19 back into 0.
    m_width->setSpecialValueText(QStringLiteral("与窗口同宽"));
    m_theme = new QComboBox(this);
    m_theme->addItems({QStringLiteral("日间"), QStringLiteral("羊皮纸"), QStringLiteral("夜间"),
                       QStringLiteral("自定义")});
    // The index is the enum's integer value, so the order of the items must match ReadingTheme.
    // The same holds for m_script and ChineseScript.
    m_theme->setCurrentIndex(static_cast<int>(settings.theme));
    m_script = new QComboBox(this);
    m_script->addItems({QStringLiteral("原文"), QStringLiteral("简体"), QStringLiteral("繁體")});
    m_script->setCurrentIndex(static_cast<int>(settings.script));
    m_script->setToolTip(QStringLiteral("只改变显示，已下载的章节保持原样"));
    m_textColour = new QPushButton(QStringLiteral("文字颜色…"), this);
    m_backgroundColour = new QPushButton(QStringLiteral("背景颜色…"), this);
    // With auto-default off, pressing Enter in a spin box is left to the button box rather than
    // opening a colour picker from whichever colour button last had focus.
    for (QPushButton* button : {m_textColour, m_backgroundColour})
        button->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("字体："), m_font);
    form->addRow(QStringLiteral("字号："), m_size);
    form->addRow(QStringLiteral("行距："), m_lineSpacing);
    form->addRow(QStringLiteral("段距："), m_paragraphSpacing);
    form->addRow(QStringLiteral("首行缩进："), m_indent);
    form->addRow(QStringLiteral("版心宽度："), m_width);
    form->addRow(QStringLiteral("主题："), m_theme);
    form->addRow(QStringLiteral("简繁："), m_script);
    auto* colours = new QHBoxLayout;
    colours->addWidget(m_textColour);
    colours->addWidget(m_backgroundColour);
    form->addRow(QString(), colours);

    QDialogButtonBox* buttons = dialogButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Every kind of edit takes the same path. changed() previews the whole settings, not just the
    // field that moved.
    connect(m_font, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    for (QSpinBox* box : {m_size, m_lineSpacing, m_paragraphSpacing, m_indent, m_width})
        connect(box, &QSpinBox::valueChanged, this, [this] { changed(); });
    connect(m_theme, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    connect(m_script, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    // The buttons write straight into m_settings, because the colours have no widget that
    // settings() could read them from.
    connect(m_textColour, &QPushButton::clicked, this,
            [this] { chooseColour(&m_settings.customText, QStringLiteral("文字颜色")); });
    connect(m_backgroundColour, &QPushButton::clicked, this,
            [this] { chooseColour(&m_settings.customBackground, QStringLiteral("背景颜色")); });
    // Set once here, because changed() runs only after the first edit.
    const bool custom = settings.theme == ReadingTheme::Custom;
    m_textColour->setEnabled(custom);
    m_backgroundColour->setEnabled(custom);
}

// Any field without a widget keeps its value from m_settings.
ReadingSettings ReadingSettingsDialog::settings() const {
    ReadingSettings s = m_settings;
    s.fontFamily = m_font->currentData().toString();
    s.fontSize = m_size->value();
    s.lineSpacing = m_lineSpacing->value();
    s.paragraphSpacing = m_paragraphSpacing->value();
    s.indent = m_indent->value();
    // The minimum stands for the window's width and is stored as 0. Any other value is a column
    // width in characters.
    s.widthChars = m_width->value() == m_width->minimum() ? 0 : m_width->value();
    s.theme = static_cast<ReadingTheme>(m_theme->currentIndex());
    s.script = static_cast<ChineseScript>(m_script->currentIndex());
    return boundedSettings(s);
}

// Runs for both widget edits and colour choices, so the preview always matches what settings()
// would return.
void ReadingSettingsDialog::changed() {
    const bool custom = m_theme->currentIndex() == static_cast<int>(ReadingTheme::Custom);
    m_textColour->setEnabled(custom);
    m_backgroundColour->setEnabled(custom);
    if (m_preview)
        m_preview(settings());
}

void ReadingSettingsDialog::chooseColour(QString* colour, const QString& title) {
    // The stored colour is the starting choice. A cancelled picker returns an invalid colour,
    // which leaves both the setting and the preview as they were.
    const QColor chosen = QColorDialog::getColor(QColor::fromString(*colour), this, title);
    if (!chosen.isValid())
        return;
    *colour = chosen.name();
    changed();
}

} // namespace zvrd
