#pragma once

namespace gavrello {

// Whether the program starts, hidden, when the user logs in.
class LoginStartup {
public:
    virtual ~LoginStartup() = default;

    // Off on any failure to tell.
    virtual bool isEnabled() const = 0;
    // Failures are ignored; enabling twice rewrites the entry.
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace gavrello
