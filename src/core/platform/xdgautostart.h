#pragma once

#include "platform/loginstartup.h"

#include <QString>

namespace gavrello {

// Start with the session through an XDG autostart entry that runs the program with --minimized.
class XdgAutostart final : public LoginStartup {
public:
    // `executable` is the program to start; the entry goes to ~/.config/autostart.
    explicit XdgAutostart(QString executable);

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

    QString entryPath() const;
    // One argument quoted for the Exec key of a desktop entry.
    static QString quoteExecArgument(const QString& argument);

private:
    const QString m_executable;
};

} // namespace gavrello
