#pragma once

#include "platform/standardfolders.h"

namespace gavrello {

// XDG user folders as Qt reports them; they follow $HOME and the XDG_* variables.
class LinuxStandardFolders final : public StandardFolders {
public:
    QString home() const override;
    QString documents() const override;
    QString pictures() const override;
    QString videos() const override;
    QString music() const override;
    QString appSupport() const override;
    QString temp() const override;
};

} // namespace gavrello
