/*
 * Reads and writes the one scan preference, the skip-WhatsApp flag, as a small JSON object in the
 * data folder. Loading falls back to true whenever the file cannot give a boolean; saving replaces
 * the file in one step and reports any failure as an Error.
 */
#include "indexing/scanpreferences.h"

#include "util/error.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace gavrello {

namespace {
const QString kSkipWhatsapp = QStringLiteral("skip_whatsapp");
// The file holds one flag; anything much larger is not ours.
constexpr qint64 kLargestFile = 64 * 1024;
} // namespace

bool ScanPreferences::loadSkipWhatsapp(const QString& dataFolder)
{
    QFile file(QDir(dataFolder).filePath(kFileName));
    // A file over 64 KiB is treated as foreign and not parsed, so the default of true holds.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile)
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonValue value = document.object().value(kSkipWhatsapp);
    return value.isBool() ? value.toBool() : true;
}

void ScanPreferences::saveSkipWhatsapp(const QString& dataFolder, bool skip)
{
    // Creates the data folder first, so a save on a first run has somewhere to go.
    QDir().mkpath(dataFolder);
    QSaveFile file(QDir(dataFolder).filePath(kFileName));
    const QByteArray content = QJsonDocument(QJsonObject{{kSkipWhatsapp, skip}}).toJson(QJsonDocument::Compact);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw Error(QStringLiteral("impossibile scrivere %1: %2").arg(file.fileName(), file.errorString()));
}

} // namespace gavrello
