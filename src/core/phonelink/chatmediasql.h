#pragma once

#include <QString>

namespace gavrello::chatmediasql {

// SQL conditions of the merge's chat-media rule, over the given columns or expressions.
// Names of chat media as LIKE sees them ("%" any run, letters without case).
QString name(const QString& column);
// Copies in a chat app's folders, on the phone or elsewhere.
QString place(const QString& path, const QString& folder);

} // namespace gavrello::chatmediasql
