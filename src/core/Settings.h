// core: the reader's settings, kept in config.ini of the data folder. One path; every key named
// once, with its section and default; several keys saved in one rewrite of the file; and a
// signal for whoever shows them. Values are read from the file each time, so a setting another
// program (zvrd-cli, a second window) wrote is the one read.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <utility>

namespace zvrd {

enum class SettingKey {
    SelectedSites, // [target_site] selected: the rule ids searched, each followed by ","
    WindowGeometry,
    ExportFolder,
    ReadingFont,
    ReadingSize,
    ReadingLineSpacing,
    ReadingParagraphSpacing,
    ReadingIndent,
    ReadingWidth,
    ReadingTheme,
    ReadingTextColor,
    ReadingBackgroundColor,
    ReadingScript,
};

// config.ini of the data folder: the one place its path is made.
QString configIniPath();

class Settings : public QObject {
    Q_OBJECT
public:
    // This process's settings (of the data folder in use).
    static Settings& instance();

    // The value exactly as written after "="; the key's default when it is not there.
    QString value(SettingKey key) const;
    // Saves every value in one rewrite of the file; false, and nothing saved, when it cannot be
    // written. changed is emitted for each key saved.
    bool save(const QList<std::pair<SettingKey, QString>>& values);
    bool save(SettingKey key, const QString& value) { return save({{key, value}}); }

signals:
    void changed(zvrd::SettingKey key);
};

inline Settings& settings() {
    return Settings::instance();
}

} // namespace zvrd
