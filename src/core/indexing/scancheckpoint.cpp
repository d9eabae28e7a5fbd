#include "indexing/scancheckpoint.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace gavrello {

namespace {
const QString kLastPath = QStringLiteral("lastPath");
const QString kCount = QStringLiteral("count");
// One path and a number; anything much larger is not ours.
constexpr qint64 kLargestFile = 64 * 1024;
} // namespace

ScanCheckpoint::ScanCheckpoint(const QString& tempFolder, const QString& volumeId)
    : m_filePath(QDir(tempFolder).filePath(QStringLiteral("gavrello_scan_%1.ckpt").arg(QString(volumeId).remove(QLatin1Char('-')))))
{
}

std::optional<QString> ScanCheckpoint::lastPath() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile)
        return std::nullopt;
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(kLastPath);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void ScanCheckpoint::write(const QString& lastPath, int count) const
{
    // Written whole or not at all: a torn checkpoint would make the next scan skip everything.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(QJsonObject{{kLastPath, lastPath}, {kCount, count}}).toJson(QJsonDocument::Compact));
    file.commit();
}

void ScanCheckpoint::remove() const
{
    QFile::remove(m_filePath);
}

} // namespace gavrello
