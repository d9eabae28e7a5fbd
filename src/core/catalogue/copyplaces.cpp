/*
 * Gives each place name a small number, dense from 0 in order of first sight. It starts with every
 * row of volumes and adds unknown names the first time they are looked up. Lookups take byte views
 * and need no string copy.
 */
#include "catalogue/copyplaces.h"

#include "catalogue/sqlconnection.h"
#include "catalogue/sqlcursor.h"

namespace gavrello {

namespace {

std::string_view viewOf(QByteArrayView bytes)
{
    return std::string_view(bytes.data(), size_t(bytes.size()));
}

} // namespace

CopyPlaces::CopyPlaces(SqlConnection& connection)
{
    connection.forEachRow(QStringLiteral("SELECT id, is_backup, label FROM volumes"), {}, [this](const SqlCursor& row) {
        // Only is_backup = 1 counts as a backup. Null or any other value gives false, and the
        // place still counts as registered.
        add(row.utf8(0), row.integer(1).value_or(0) == 1, std::string(viewOf(row.utf8(2))));
    });
}

const CopyPlaces::Place& CopyPlaces::of(QByteArrayView name)
{
    const auto found = m_places.find(viewOf(name));
    // The transparent hash lets a string_view be found without building a std::string. An unknown
    // name is added with no backup flag and an empty label.
    return found != m_places.end() ? found->second : add(name, std::nullopt, {});
}

const CopyPlaces::Place& CopyPlaces::add(QByteArrayView name, std::optional<bool> isBackup, std::string label)
{
    // The number is the current size, so the first place is 0. If the name is already present,
    // try_emplace keeps the first entry and returns it.
    Place place{int(m_places.size()), isBackup, std::move(label)};
    return m_places.try_emplace(std::string(viewOf(name)), std::move(place)).first->second;
}

} // namespace gavrello
