#pragma once

#include "util/paths.h"

#include <QStringView>

namespace gavrello {

// Chat media are left out of the catalogue. The scan and the phone link recognise them by
// different rules on purpose: the phone's also knows voice notes ("ptt-") and the phone's
// folder names; the scan's also knows desktop exports named "WhatsApp …".
class WhatsAppRules {
public:
    // The scan's rule, applied while the skip-WhatsApp preference is on, on a full path.
    static bool scanSkips(QStringView path, paths::PathStyle style = paths::PathStyle::Native);

    // The phone link's rule, applied always to what the phone sends or lists.
    static bool isWhatsAppFile(QStringView name, QStringView path, QStringView folder);
};

} // namespace gavrello
