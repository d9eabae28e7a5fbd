#include "platform/localtimezone.h"

#include <QByteArray>
#include <QtGlobal>

namespace gavrello {

void readLocalTimeZoneOnce()
{
    // A TZ the user set is left alone; ":/etc/localtime" is what glibc reads when TZ is unset.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}

} // namespace gavrello
