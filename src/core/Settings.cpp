/*
 * Maps each SettingKey to its section, name and default in config.ini, and reads or writes it
 * through the INI helpers, opening the file on every call. Settings keeps no values of its own:
 * the file is the only store, and changed is emitted only after a save has reached it.
 */
#include "core/Settings.h"

#include "core/DataFolder.h"
#include "core/IniFile.h"

namespace zvrd {
namespace {

struct SettingDescriptor {
    SettingKey key;
    const char* section;
    const char* name;
    const char* defaultValue;
};

// Sections and names as config.ini has always had them; a reading value not given falls back
// to the reading settings' own defaults.
constexpr SettingDescriptor kSettings[] = {
    {SettingKey::SelectedSites, "target_site", "selected", ""},
    {SettingKey::WindowGeometry, "window", "geometry", ""},
    {SettingKey::ExportFolder, "export", "folder", ""},
    {SettingKey::ReadingFont, "reading", "font", ""},
    {SettingKey::ReadingSize, "reading", "size", ""},
    {SettingKey::ReadingLineSpacing, "reading", "line_spacing", ""},
    {SettingKey::ReadingParagraphSpacing, "reading", "paragraph_spacing", ""},
    {SettingKey::ReadingIndent, "reading", "indent", ""},
    {SettingKey::ReadingWidth, "reading", "width", ""},
    {SettingKey::ReadingTheme, "reading", "theme", ""},
    {SettingKey::ReadingTextColor, "reading", "text_color", ""},
    {SettingKey::ReadingBackgroundColor, "reading", "background_color", ""},
    {SettingKey::ReadingScript, "reading", "script", ""},
};

// Linear scan of kSettings; a key without a row reaches Q_UNREACHABLE, so every SettingKey needs
// one.
const SettingDescriptor& descriptorOf(SettingKey key) {
    for (const SettingDescriptor& d : kSettings) {
        if (d.key == key)
            return d;
    }
    Q_UNREACHABLE();
}

} // namespace

// No separator is added here, so dataFolder() must end with one.
QString configIniPath() {
    return dataFolder() + QStringLiteral("config.ini");
}

// Function-local static, built on the first call and shared by the process after that.
Settings& Settings::instance() {
    static Settings settings;
    return settings;
}

QString Settings::value(SettingKey key) const {
    const SettingDescriptor& d = descriptorOf(key);
    return readIniValue(configIniPath(), QLatin1String(d.section), QLatin1String(d.name),
                        QString::fromUtf8(d.defaultValue));
}

bool Settings::save(const QList<std::pair<SettingKey, QString>>& values) {
    QList<IniEntry> entries;
    for (const auto& [key, value] : values) {
        const SettingDescriptor& d = descriptorOf(key);
        entries.append({QLatin1String(d.section), QLatin1String(d.name), value});
    }
    if (!writeIniValues(configIniPath(), entries))
        return false;
    // Emitted in the order given, once per listed pair, so a key listed twice signals twice; after
    // a failed write no signal goes out.
    for (const auto& entry : values)
        emit changed(entry.first);
    return true;
}

} // namespace zvrd
