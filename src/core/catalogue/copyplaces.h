#pragma once

#include <QByteArrayView>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gavrello {

class SqlConnection;

// Where copies are: a volume, registered or not, or the device for copies on none. Each place
// gets a small number, so that whole-catalogue reads count a file's distinct places
// (COALESCE(volume_id, device_id)) without building their names.
class CopyPlaces {
public:
    struct Place {
        int number = 0;
        std::optional<bool> isBackup; // none: not a registered volume
        std::string label;            // a registered volume's
    };

    // Knows the registered volumes from the start.
    explicit CopyPlaces(SqlConnection& connection);

    const Place& of(QByteArrayView name);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    const Place& add(QByteArrayView name, std::optional<bool> isBackup, std::string label);

    std::unordered_map<std::string, Place, Hash, std::equal_to<>> m_places;
};

} // namespace gavrello
