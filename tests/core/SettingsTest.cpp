// The settings object: one save writes all of its keys or none, tells each one saved, and reads
// what another program wrote.
#include "core/Settings.h"
#include "core/DataFolder.h"
#include "core/IniFile.h"
#include "support/TempDataFolder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zvrd;

TEST(SettingsTest, OneSaveWritesEveryKeyOrNone) {
    test::TempDataFolder folder;
    QList<SettingKey> told;
    const QMetaObject::Connection listening =
        QObject::connect(&settings(), &Settings::changed, [&](SettingKey key) { told << key; });
    EXPECT_EQ(settings().value(SettingKey::SelectedSites), QString()); // its default, no file
    ASSERT_TRUE(settings().save({{SettingKey::SelectedSites, QStringLiteral("901,902,")},
                                 {SettingKey::ReadingSize, QStringLiteral("20")}}));
    EXPECT_EQ(told, (QList{SettingKey::SelectedSites, SettingKey::ReadingSize}));
    EXPECT_EQ(settings().value(SettingKey::SelectedSites), QStringLiteral("901,902,"));
    EXPECT_EQ(readIniValue(configIniPath(), QStringLiteral("reading"), QStringLiteral("size")),
              QStringLiteral("20"));
    // Written by another program meanwhile: that is what is read.
    ASSERT_TRUE(writeIniValue(configIniPath(), QStringLiteral("target_site"),
                              QStringLiteral("selected"), QStringLiteral("1,")));
    EXPECT_EQ(settings().value(SettingKey::SelectedSites), QStringLiteral("1,"));
    // A folder that cannot be written: nothing saved, nothing told.
    told.clear();
    setDataFolder(folder.file(QStringLiteral("config.ini/inside/")));
    EXPECT_FALSE(settings().save({{SettingKey::ExportFolder, QStringLiteral("/a")},
                                  {SettingKey::ReadingSize, QStringLiteral("30")}}));
    EXPECT_TRUE(told.isEmpty());
    setDataFolder(folder.path());
    EXPECT_EQ(settings().value(SettingKey::ReadingSize), QStringLiteral("20"));
    QObject::disconnect(listening);
}
